/*
 * Builds and paints a mixer page of four layer rows, each with an on toggle, a sound box, a
 * recorded-preset box and four knobs. Attachments tie the toggles, the knobs and the sound boxes
 * of rows 1 to 3 to the parameter tree. Row 0's box works both ways by hand: a choice goes to the
 * processor inside an edit-history scope, and a 5 Hz timer brings the current program back into
 * the box. That timer also repaints, because paint reads layer state and sound names afresh. The
 * layout and paint code repeat the same fixed grid numbers, so they must change together.
 */
#include "LayerPanel.h"

#include "BinaryData.h"
#include "plugin/EditHistory.h"
#include "plugin/InstrumentProcessor.h"
#include "pages/RecordedPresetBox.h"

using juce::Colour;

namespace
{
// Just under the 18000 that knobValue returns for "OPEN", so a value that lands a hair below the
// top still reads as open.
constexpr float openCut = 17999.0f;
constexpr int thumbnailY = 175, thumbnailWidth = 140, thumbnailHeight = 113;

// Start of a layer's parameter IDs, counted from 0: layer 2 gives "stack2", hence "stack2On" and
// "stack2Preset".
juce::String layerPrefix (int layer) { return "stack" + juce::String (layer); }

// Sounds in index order, one sub-menu per run of sounds sharing a category: a category met
// again after another one starts a new sub-menu, so the list keeps the sound order.
void addSoundMenu (juce::ComboBox& box, const std::vector<InstrumentProcessor::SoundLabel>& sounds, int count)
{
    auto* root = box.getRootMenu();
    juce::PopupMenu run;
    for (int t = 0; t < count; ++t)
    {
        // Item IDs are the sound index plus one, because a ComboBox keeps ID 0 for "nothing
        // selected".
        run.addItem (t + 1, sounds[(size_t) t].name);
        // The end test comes first so that the last sound never looks past the list. Categories A,
        // A, B, A give three sub-menus holding IDs 1-2, 3 and 4.
        if (t + 1 == count || sounds[(size_t) t + 1].category != sounds[(size_t) t].category)
        {
            root->addSubMenu (sounds[(size_t) t].category, run);
            run = {};
        }
    }
}
} // namespace

LayerPanel::LayerPanel (InstrumentProcessor& s)
    : synth (s), artwork (juce::ImageCache::getFromMemory (BinaryData::designArt_png, BinaryData::designArt_pngSize))
{
    setLookAndFeel (&look);
    auto& tree = synth.parameterTree();

    const int soundCount = synth.soundCount();
    std::vector<InstrumentProcessor::SoundLabel> sounds;
    sounds.reserve ((size_t) soundCount);
    for (int t = 0; t < soundCount; ++t)
        sounds.push_back (synth.soundLabel (t));

    for (int i = 0; i < 4; ++i)
    {
        const auto p = layerPrefix (i);

        auto& box = soundBoxes[(size_t) i];
        // Only the first layer offers the whole list; the others stop at the factory sounds.
        addSoundMenu (box, sounds, i == 0 ? soundCount : InstrumentProcessor::factoryCount);
        box.setTitle (p + "Sound");
        box.setTooltip ("Choose an instrument; all layers feed the shared FX rack");
        if (i == 0)
        {
            box.setSelectedId (synth.getCurrentProgram() + 1, juce::dontSendNotification);
            box.onChange = [this]
            {
                // The ID is 0 when the box shows plain text that matches no item, and then there
                // is nothing to select.
                if (const int id = soundBoxes[0].getSelectedId(); id > 0)
                {
                    EditHistory::Scope edit (synth.history(), "Layer A sound");
                    synth.selectLayerASound (id - 1);
                }
            };
        }
        else
        {
            // The box must be filled before this: the attachment spreads the parameter's range
            // over the item positions, so the number and order of items decide which sound a value
            // means.
            soundAttachments.push_back (std::make_unique<ComboBoxAttachment> (tree, p + "Preset", box));
            box.setComponentID (p + "Preset");
        }
        addAndMakeVisible (box);

        presetBoxes[(size_t) i] = std::make_unique<RecordedPresetBox> (synth, i);
        addAndMakeVisible (*presetBoxes[(size_t) i]);

        auto& toggle = layerToggles[(size_t) i];
        toggle.setTitle ("Layer " + juce::String::charToString ((juce::juce_wchar) ('A' + i)) + " active");
        toggle.setTooltip ("Click to bypass or enable this layer");
        addAndMakeVisible (toggle);
        toggleAttachments.push_back (std::make_unique<ButtonAttachment> (tree, p + "On", toggle));
        toggle.setComponentID (p + "On");

        for (int k = 0; k < 4; ++k)
        {
            const auto id = p + columnNames[k];
            auto& knob = layerKnobs[(size_t) i][(size_t) k];
            knob.setName (id);
            knob.setTitle (id);
            knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 88, 19);
            addAndMakeVisible (knob);
            layerAttachments.push_back (std::make_unique<SliderAttachment> (tree, id, knob));

            // Set after attaching: the attachment installs a linear range and the parameter's own texts.
            if (k == cut)
            {
                // Keeps the parameter's own limits but puts 2400 Hz at half travel. The attachment
                // exchanges plain values with the knob, so only the feel of the knob changes.
                const auto range = tree.getParameterRange (id);
                juce::NormalisableRange<double> travel (range.start, range.end);
                travel.setSkewForCentre (2400.0);
                knob.setNormalisableRange (travel);
            }
            // The column is captured by value because these functions outlive the loop.
            knob.textFromValueFunction = [k] (double v) { return knobText (k, v); };
            knob.valueFromTextFunction = [k] (const juce::String& t) { return knobValue (k, t); };
            // Replacing the text function does not redraw text already shown, so the box is
            // refreshed here.
            knob.updateText();
        }
    }
    startTimerHz (5);
}

LayerPanel::~LayerPanel()
{
    stopTimer();
    // Detaches the look first, since a LookAndFeel must not be destroyed while a component still
    // uses it.
    setLookAndFeel (nullptr);
}

juce::String LayerPanel::knobText (int column, double value)
{
    switch (column)
    {
        case pan:
            // Values that would round to "0 L" or "0 R" read as centred; -0.25 reads "25 L".
            if (std::abs (value) < 0.005)
                return "CENTRE";
            return juce::String (juce::roundToInt (std::abs (value) * 100.0)) + (value < 0.0 ? " L" : " R");
        case tune:
            return (value > 0.0 ? "+" : "") + juce::String ((juce::int64) value) + " st";
        case cut:
            return value >= openCut ? "OPEN" : juce::String ((juce::int64) value) + " Hz";
        default:
            return juce::String (juce::roundToInt (value * 100.0)) + " %";
    }
}

// Reverses knobText from the leading number: "25 L" gives -0.25, "+7 st" gives 7 and "80 %" gives
// 0.8. Text without a number counts as 0, which is also how "CENTRE" comes back as 0.
double LayerPanel::knobValue (int column, const juce::String& text)
{
    const double number = text.getDoubleValue();
    switch (column)
    {
        case pan: return (text.containsIgnoreCase ("L") ? -number : number) / 100.0;
        case tune: return number;
        case cut: return text.containsIgnoreCase ("OPEN") ? 18000.0 : number;
        default: return number / 100.0;
    }
}

// Left edge of the artwork crop for a sound name. The first match wins, so "Bass Guitar" gets 460
// rather than 520, and a name with no match gets 780.
int LayerPanel::thumbnailX (const juce::String& name)
{
    if (name.containsIgnoreCase ("guitar"))
        return 460;
    if (name.containsIgnoreCase ("bass"))
        return 520;
    if (name.containsIgnoreCase ("brass"))
        return 1140;
    if (name.containsIgnoreCase ("drum"))
        return 1350;
    return 780;
}

int LayerPanel::rowSound (int layer)
{
    const int sound = layer == 0 ? synth.getCurrentProgram() : soundBoxes[(size_t) layer].getSelectedId() - 1;
    // An empty box has ID 0 and would give -1; clamping makes it fall back to sound 0.
    return juce::jmax (0, sound);
}

void LayerPanel::resized()
{
    for (int i = 0; i < 4; ++i)
    {
        // Rows repeat every 65 pixels, as in paint, where the plate of row 0 covers y 24 to 86;
        // its knobs span 24 to 85 and so stay inside it.
        const int y = 34 + 65 * i;
        layerToggles[(size_t) i].setBounds (24, y, 42, 42);
        soundBoxes[(size_t) i].setBounds (140, y - 3, 260, 27);
        presetBoxes[(size_t) i]->setBounds (140, y + 27, 260, 20);
        for (int k = 0; k < 4; ++k)
            layerKnobs[(size_t) i][(size_t) k].setBounds (408 + 96 * k, y - 10, 92, 61);
    }
}

void LayerPanel::timerCallback()
{
    for (auto& presetBox : presetBoxes)
        presetBox->refresh();
    // Layer A has no parameter of its own to attach to: it follows the current program.
    auto& box = soundBoxes[0];
    const int program = synth.getCurrentProgram();
    // The list is filled only in the constructor, so a later program may have no item; its name is
    // then shown as text. Neither path notifies, otherwise following the program would select it
    // again through onChange.
    if (box.indexOfItemId (program + 1) >= 0)
        box.setSelectedId (program + 1, juce::dontSendNotification);
    else
        box.setText (synth.getProgramName (program), juce::dontSendNotification);
    repaint();
}

void LayerPanel::paint (juce::Graphics& g)
{
    const Colour headerColour (0xffb6d3e3);
    g.setColour (headerColour);
    g.setFont (juce::Font (14.0f));
    g.drawText ("SOUND LAYERS", 8, 0, 350, 22, juce::Justification::centredLeft, true);
    // Same order as the knob columns, with the same 408 + 96 * k positions as in resized.
    const char* headers[] = { "VOLUME", "PAN", "TUNE", "LOW-PASS" };
    for (int k = 0; k < 4; ++k)
        g.drawText (headers[k], 408 + 96 * k, 0, 92, 22, juce::Justification::centred, true);

    for (int a = 0; a < 4; ++a)
    {
        const int y0 = 32 + 65 * a;
        const bool on = synth.value (layerParam (a, LayerField::on)) > 0.5f;

        const juce::Rectangle<float> plate (1.0f, (float) (y0 - 8), 798.0f, 62.0f);
        g.setGradientFill (juce::ColourGradient (Colour (0xff1a2c3b), 0.0f, (float) (y0 - 8), Colour (0xff0c151e), 0.0f, (float) (y0 + 54), false));
        g.fillRoundedRectangle (plate, 4.0f);
        g.setColour (Colour (0xff385164));
        g.drawRoundedRectangle (plate, 4.0f, 1.0f);

        g.setColour (on ? Colour (0xff59e1ff) : Colour (0xff65717b));
        g.setFont (juce::Font (17.0f));
        g.drawText (juce::String (a + 1), 6, y0 - 8, 17, 62, juce::Justification::centred, false);

        const int x = thumbnailX (synth.soundLabel (rowSound (a)).name);
        g.setOpacity (on ? 1.0f : 0.4f);
        // The destination rectangle comes first, then the crop in the artwork; a bypassed layer is
        // drawn at 40 % opacity.
        g.drawImage (artwork, 74, y0, 58, 46, x, thumbnailY, thumbnailWidth, thumbnailHeight);
        g.setOpacity (1.0f);
        g.setColour (Colour (0xff536574));
        g.drawRoundedRectangle (74.0f, (float) y0, 58.0f, 46.0f, 3.0f, 1.0f);
    }
}
