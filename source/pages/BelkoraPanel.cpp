/*
 * Shows five knobs, a preset menu and a button for opening SoundFont banks, along with text on how
 * bank loading stands. A timer polls five times a second: timerCallback() refreshes the menu,
 * compares the current wording with what was last seen and repaints on a difference. Both it and
 * paint() take their wording from texts(), which gathers the state afresh on each call. Opening a
 * file leads through openSoundFont() into the same timerCallback().
 */
#include "BelkoraPanel.h"

#include "engine/BankLibrary.h"

#include "InstrumentKnob.h"
#include "plugin/InstrumentProcessor.h"

BelkoraPanel::BelkoraPanel (InstrumentProcessor& s) : presetBox (s, 0), synth (s)
{
    // Set on the panel so that children without a look of their own inherit it.
    setLookAndFeel (&look);
    look.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffeee4cf));
    look.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);

    const char* ids[] = { "cut", "tone", "width", "reverb", "gain" };
    const char* captions[] = { "BRIGHTNESS", "CHARACTER", "STEREO", "AMBIENCE", "VOLUME" };
    // The two arrays run in parallel, so entry i of one must describe entry i of the other: "cut"
    // goes with BRIGHTNESS. The caption is passed twice.
    for (int i = 0; i < 5; ++i)
        addInstrumentKnob (*this, synth, i, ids[i], captions[i], captions[i],
                           juce::Colour (0xffd6b879), knobs, knobLabels, knobAttachments);

    addAndMakeVisible (presetBox);
    openButton.setComponentID ("openSoundFont");
    openButton.setTooltip ("Read a SoundFont (.sf2) bank; its presets join the preset menus");
    openButton.onClick = [this]
    {
        // launchAsync returns at once, and destroying the chooser would close its dialog, so it is
        // kept in a member rather than a local variable.
        chooser = std::make_unique<juce::FileChooser> ("Open a SoundFont bank", juce::File ("/usr/share/sounds/sf2"), "*.sf2");
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [this] (const juce::FileChooser& c)
                              {
                                  // A cancelled dialog gives back an empty File, which must not be
                                  // passed on as a bank.
                                  if (c.getResult() != juce::File())
                                      openSoundFont (c.getResult());
                              });
    };
    addAndMakeVisible (openButton);
    startTimerHz (5);
}

void BelkoraPanel::openSoundFont (const juce::File& file)
{
    synth.openSoundFont (file);
    // Runs the poll directly, so the new state can show without waiting up to 200 ms for the next
    // tick.
    timerCallback();
}

void BelkoraPanel::timerCallback()
{
    // The menu is refreshed on every tick, whether or not the wording has changed.
    presetBox.refresh();
    const auto t = texts();
    // The three strings are joined into one key, so a change in any of them triggers a repaint and
    // an unchanged page isn't redrawn five times a second.
    const auto now = t.status + "\n" + t.credit + "\n" + t.opened;
    if (now != shownTexts)
    {
        shownTexts = now;
        repaint();
    }
}

BelkoraPanel::~BelkoraPanel()
{
    // The timer stops first so that no tick reaches a panel being torn down. The look is detached
    // while it still exists, and the attachments go before the knobs they listen to.
    stopTimer();
    setLookAndFeel (nullptr);
    knobAttachments.clear();
}

// A label and its knob share an index, so knobLabels needs an entry for each knob. Columns are 150
// apart and 132 wide; the fifth runs from x 628 to 760.
void BelkoraPanel::resized()
{
    for (int i = 0; i < knobs.size(); ++i)
    {
        knobLabels[i]->setBounds (28 + 150 * i, 206, 132, 24);
        knobs[i]->setBounds (28 + 150 * i, 233, 132, 100);
    }
    // These two sit just right of text drawn in paint(): the status line ends at x 326 and the
    // line about the opened bank at x 581.
    presetBox.setBounds (330, 136, 226, 26);
    openButton.setBounds (590, 176, 170, 19);
}

// Builds one snapshot of wording and colours without changing anything. Later steps may overwrite
// earlier ones: the credit starts with the slot's bank, and a choice or message for Layer 1 then
// replaces it.
BelkoraPanel::Texts BelkoraPanel::texts() const
{
    using State = BankLibrary::SlotStatus::State;
    // Program 0 selects the wording for the recorded grand and any other program that for the
    // keyboards. The slot is worked out separately, from selectedSlot().
    const int sampleProgram = (int) synth.val ("sampleProgram");
    const bool keys = sampleProgram != 0;
    // the slot the current sound plays (slots A and B hold nothing to name)
    const int slot = synth.selectedSlot() == 3 ? 3 : 2;
    const auto bank = bankStatus (slot);
    const juce::String instrument = slot == 2 ? "Piano" : "Keys";
    const juce::String slotName = slot == 2 ? "slot C" : "slot D";

    Texts t;
    t.state = bank.state;
    t.bankPresent = bank.state == State::playing;
    t.subtitle = keys ? "PIANOS & KEYBOARDS / INTEGRATED" : "RECORDED GRAND / INTEGRATED";
    t.description = keys ? "Electric pianos, organs, bells & plucked keys" : "120 stereo recordings  /  4 velocity layers";
    switch (bank.state)
    {
        case State::playing:
            t.status = "32 PRESETS / MIDI SUSTAIN";
            t.statusColour = 0xffb8d79b;
            // The preset name is optional: preset "Grand" in file "a.sf2" reads "Piano: Grand from
            // a.sf2 in slot C", and without a preset the "from" goes too.
            t.credit = instrument + ": " + (bank.preset.isNotEmpty() ? bank.preset + " from " : juce::String()) + bank.file + " in " + slotName;
            // A bank can play and still report a problem, which is then added as something
            // skipped.
            if (bank.problem.isNotEmpty())
                t.credit << " (skipped " << bank.problem << ")";
            break;
        case State::failed:
            // Wrapping the second part in juce::String makes the addition legal, as two plain
            // literals can't be added.
            t.status = (slot == 2 ? "PIANO" : "KEYS") + juce::String (" BANK FAILED TO LOAD");
            t.statusColour = 0xffeeaa88;
            t.credit = instrument + ": no bank in " + slotName + ". " + bank.problem;
            break;
        // Idle reads as loading, because paint() requests the banks when it meets that state.
        case State::idle:
        case State::loading:
            t.status = (slot == 2 ? "PIANO" : "KEYS") + juce::String (" BANK LOADING");
            t.statusColour = 0xffe5eadd;
            t.credit = bank.problem.isNotEmpty() ? instrument + ": " + bank.problem
                                                 : instrument + ": the SoundFont bank for " + slotName + " is loading";
            break;
    }

    // Layer 1's own choice, and a bank being opened or refused, say more than the slot.
    if (const auto chosen = synth.recordedPreset (0); ! chosen.wanted.isDefault() || chosen.message.isNotEmpty())
        t.credit = chosen.pending ? "Layer 1: finding " + chosen.wanted.label() + "..." : "Layer 1: " + chosen.message;
    // In any state not tested below, opened stays empty and its line is blank. The neutral colour
    // is set first, and only the failed branch replaces it.
    const auto opened = synth.openedSoundFont();
    t.openedColour = 0xffe5eadd;
    if (opened.state == BankLibrary::SlotStatus::loading)
        t.opened = "Reading " + opened.file + "...";
    else if (opened.state == BankLibrary::SlotStatus::failed)
    {
        t.opened = opened.problem;
        t.openedColour = 0xffeeaa88;
    }
    else if (opened.state == BankLibrary::SlotStatus::playing)
        t.opened = opened.file + ": " + opened.preset + " added to the preset menus";
    return t;
}

void BelkoraPanel::paint (juce::Graphics& g)
{
    // Takes a fresh snapshot because shownTexts holds just the joined strings, without the
    // colours, subtitle or description.
    const auto t = texts();
    if (t.state == BankLibrary::SlotStatus::idle)
        BankLibrary::request(); // the page is showing: the banks will be wanted
    const auto left = juce::Justification::centredLeft;

    g.fillAll (juce::Colour (0xff131b18));
    g.setColour (juce::Colour (0xffd6b879));
    g.drawRect (getLocalBounds().reduced (1), 1);
    g.setFont (juce::Font (44.0f, juce::Font::bold));
    g.drawText ("BELKORA", 28, 22, 420, 48, left);

    g.setColour (juce::Colour (0xfff0f2e9));
    g.setFont (juce::Font (19.0f));
    g.drawText (t.subtitle, 31, 72, 510, 24, left);
    g.setColour (juce::Colour (0xffe5eadd));
    g.drawText (t.description, 31, 102, 510, 22, left);
    g.setColour (juce::Colour (t.statusColour));
    g.drawText (t.status, 31, 137, 295, 24, left);
    g.setColour (juce::Colour (0xffe5eadd));
    g.setFont (juce::Font (15.0f));
    g.drawText (t.credit, 31, 168, 480, 20, left);
    g.setColour (juce::Colour (t.openedColour));
    g.setFont (juce::Font (12.0f));
    g.drawText (t.opened, 31, 186, 550, 12, left);

    juce::Path piano;
    piano.startNewSubPath (569, 37);
    piano.cubicTo (714, 10, 769, 61, 727, 115);
    piano.cubicTo (704, 153, 648, 161, 565, 146);
    piano.closeSubPath();
    g.setColour (juce::Colour (0xff090e0b));
    g.fillPath (piano);
    g.setColour (juce::Colour (0xffb09a68));
    g.strokePath (piano, juce::PathStrokeType (1.5f));
    // White keys first, so no later white key covers part of a black one.
    g.setColour (juce::Colour (0xffe9e2cd));
    // Twenty-one white keys, 7 wide at a spacing of 8, leave one-pixel gaps and run from x 566 to
    // 733.
    for (int i = 0; i <= 20; ++i)
        g.fillRect (571 + 8 * i - 5, 145, 7, 27);
    g.setColour (juce::Colour (0xff121714));
    // Counting from C, positions 2 and 6 of each seven are E and B, which have no black key after
    // them. The others straddle a gap: for i = 0 the black key covers 571 to 576, across the gap
    // at 573. The last position, 20, is a B, so none hangs over the end.
    for (int i = 0; i <= 20; ++i)
        if (i % 7 != 2 && i % 7 != 6)
            g.fillRect (571 + 8 * i, 145, 5, 16);

    g.setColour (juce::Colour (0xff354238));
    // Divides the text above from the knob captions, which resized() starts at y 206.
    g.drawLine (28, 198, 778, 198, 1.0f);
}
