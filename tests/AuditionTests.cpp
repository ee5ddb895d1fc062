#include <gtest/gtest.h>

#include "plugin/EditHistory.h"
#include "EditorTestSupport.h"
#include "presets/PresetAudition.h"
#include "SynthTestSupport.h"

#include <optional>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

std::vector<float> parameterValues (InstrumentProcessor& synth)
{
    std::vector<float> values;
    for (auto* p : synth.getParameters())
        values.push_back (p->getValue());
    return values;
}

// Moves the mouse onto a preset row, as the row reports it to its listeners.
void hover (InstrumentView& v, juce::Component& row)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto at = row.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    v.mouseEnter (juce::MouseEvent (source, at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &row, &row, now, at, now, 0, false));
}

struct Transport : juce::AudioPlayHead
{
    bool playing = true;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (120.0);
        info.setPpqPosition (0.0);
        return info;
    }
};

// Renders until the preview ends or `limit` seconds pass; returns the loudest sample.
float renderPreview (InstrumentProcessor& synth, double limit, int& blocks)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    float loudest = 0.0f;
    for (blocks = 0; synth.audition->isPlaying() && blocks * blockSize < (int) (limit * rate); ++blocks)
    {
        midi.clear();
        synth.processBlock (buffer, midi);
        loudest = juce::jmax (loudest, test::peak (buffer));
    }
    return loudest;
}
} // namespace

TEST (Audition, PhraseSuitsTheCategory)
{
    using Phrase = PresetAudition::Phrase;
    const std::pair<const char*, Phrase> cases[] = {
        { "Pads & Atmospheres", Phrase::chord }, { "Keys", Phrase::chord }, { "Pianos", Phrase::chord },
        { "Strings", Phrase::chord }, { "Bass", Phrase::bassLine }, { "Synth", Phrase::melody },
        { "Flute & Woodwinds", Phrase::melody }, { "", Phrase::melody },
    };
    for (const auto& [category, phrase] : cases)
        EXPECT_EQ (PresetAudition::phraseFor (category), phrase) << category;
}

// The play button on the hovered row sounds a phrase through that sound, which ends by itself;
// the instrument's own sound, layers and every parameter stay as they were.
TEST (Audition, PlayButtonSoundsAPhraseThatEndsWithoutTouchingTheInstrument)
{
    InstrumentProcessor synth;
    synth.patch (0);
    for (const char* effect : { "delay", "reverb", "chorus" })
        test::setRaw (synth, effect, 0.0f);
    synth.prepareToPlay (rate, blockSize);
    OpenEditor editor (synth);
    auto& v = editor.view();
    const auto before = parameterValues (synth);

    for (const int sound : { 120, 330 })
    {
        auto* row = v.presetRows[sound];
        hover (v, *row);
        ASSERT_TRUE (v.auditionButton.isVisible());
        EXPECT_TRUE (row->getBounds().contains (v.auditionButton.getBounds()));
        v.auditionButton.onClick();
        EXPECT_TRUE (synth.audition->isPlaying());

        int blocks = 0;
        const float loudest = renderPreview (synth, 8.0, blocks);
        EXPECT_GT (loudest, 0.01f) << "sound " << sound;
        EXPECT_FALSE (synth.audition->isPlaying()) << "sound " << sound << " still playing after 8 s";

        // Nothing sounds once it has ended.
        int after = 0;
        synth.audition->stop();
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        float tail = 0.0f;
        for (; after < 20; ++after)
        {
            synth.processBlock (buffer, midi);
            tail = juce::jmax (tail, test::peak (buffer));
        }
        EXPECT_LT (tail, 1.0e-3f) << "sound " << sound;
    }

    EXPECT_EQ (parameterValues (synth), before);
    EXPECT_EQ (synth.getCurrentProgram(), 0);
    EXPECT_FALSE (synth.editHistory->canUndo());
    // Clicking the row still chooses the sound.
    v.presetRows[120]->onClick();
    EXPECT_EQ (synth.getCurrentProgram(), 120);
}

// While the host's transport runs a preview stays silent, unless the user lets it play.
TEST (Audition, SilentWhileTheHostPlaysUnlessAskedFor)
{
    InstrumentProcessor synth;
    Transport transport;
    synth.setPlayHead (&transport);
    synth.prepareToPlay (rate, blockSize);
    OpenEditor editor (synth);
    auto& v = editor.view();

    hover (v, *v.presetRows[5]);
    v.auditionButton.onClick();
    int blocks = 0;
    EXPECT_LT (renderPreview (synth, 4.0, blocks), 1.0e-6f);
    EXPECT_FALSE (synth.audition->isPlaying());

    v.auditionWhilePlaying.setToggleState (true, juce::sendNotificationSync);
    v.auditionButton.onClick();
    EXPECT_GT (renderPreview (synth, 8.0, blocks), 0.01f);

    // Stopped, the transport no longer holds it back.
    v.auditionWhilePlaying.setToggleState (false, juce::sendNotificationSync);
    transport.playing = false;
    v.auditionButton.onClick();
    EXPECT_GT (renderPreview (synth, 8.0, blocks), 0.01f);
    synth.setPlayHead (nullptr);
}
