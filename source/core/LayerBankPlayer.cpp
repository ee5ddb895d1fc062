#include "core/SoundLayer.h"

#include "core/LayerExpression.h"
#include "engine/SoundFont.h"

// Recorded-instrument path: routes events to the selected SoundFont bank and shapes its
// output. With no bank loaded every call here is a no-op and the path renders silence.

namespace
{
bool anyVoicePlaying (tsf* bank)
{
    for (int v = 0; v < tsf_voice_count (bank); ++v)
        if (tsf_voice_playing (bank, v))
            return true;
    return false;
}
} // namespace

// "wave" rounds halves away from zero, as the synthesis voice reads it: 0.5 is the second choice
// (saw there, slot D here) everywhere.
int SoundLayer::slotFor (float sampleProgram, float waveValue)
{
    const int sp = (int) sampleProgram;
    const int wave = (int) std::round (waveValue);
    if (sp < 0)
        return wave > 0 ? 3 : (wave == 0 ? 2 : 0);
    return sp == 0 ? 2 : 3;
}

tsf* SoundLayer::blockBank() const
{
    if (auto* chosen = presetSwitch.chosen())
        return chosen;
    return banks[(size_t) slotFor (settings.bank.sampleProgram, settings.bank.wave)];
}

// A new choice plays from the next note; the notes of the one it replaced finish on their own
// handle (or the slot's bank), which renders alongside until it falls silent.
void SoundLayer::adoptChosenPreset() noexcept
{
    if (! presetSwitch.ready())
        return;
    auto* before = blockBank();
    tsf_reset (fadingBank); // a third choice in a row: the oldest notes stop
    fadingBank = nullptr;
    presetSwitch.adopt (sampleRate < 1.0 ? 44100 : (int) sampleRate, bankGainDb);
    auto* now = blockBank();
    if (now != nullptr && now != before)
        for (int c = 0; c < 16; ++c)
        {
            tsf_channel_set_presetindex (now, c, 0);
            tsf_channel_set_sustain (now, c, sustainDown[c] ? 1 : 0);
        }
    fadingBank = before != now ? before : nullptr;
    if (fadingBank == nullptr)
        presetSwitch.finishFading();
}

void SoundLayer::pianoEvent (const juce::MidiMessage& message)
{
    auto* bank = blockBank();
    if (bank == nullptr)
        return;

    const int c = juce::jlimit (0, 15, message.getChannel() - 1);
    if (message.isNoteOn())
    {
        const int n = message.getNoteNumber();
        const int key = n + 12 * (int) settings.bank.octave;
        if (key < 0 || key > 127)
            return;
        if (noteMap[c][n] >= 0)
            tsf_channel_note_off (bank, c, noteMap[c][n]);
        noteMap[c][n] = key;
        const unsigned playIndex = tsf_next_play_index (bank);
        tsf_channel_note_on (bank, c, key, message.getFloatVelocity());

        // The key chooses the samples; the tuning moves them from the key's own pitch.
        const auto& b = settings.bank;
        const float tuningCents = (float) ((voiceContext.tuning.pitch[(size_t) n] - n) * 100.0);
        bankNotes[c][n] = { playIndex, tuningCents, true };
        if (b.customEnvelope > 0.5f || tuningCents != 0.0f)
            for (int v = 0; v < tsf_voice_count (bank); ++v)
                if (tsf_voice_playing (bank, v) && tsf_voice_channel (bank, v) == c && tsf_voice_play_index (bank, v) == playIndex)
                {
                    if (b.customEnvelope > 0.5f)
                        tsf_voice_set_envelope (bank, v, 0.0f, b.attack, 0.0f, b.decay, b.sustain, b.release);
                    if (tuningCents != 0.0f)
                        tsf_voice_shift_pitch (bank, v, tuningCents);
                }
    }
    else if (message.isNoteOff())
    {
        const int n = message.getNoteNumber();
        if (noteMap[c][n] >= 0)
        {
            tsf_channel_note_off (bank, c, noteMap[c][n]);
            tsf_channel_note_off (fadingBank, c, noteMap[c][n]);
            noteMap[c][n] = -1;
        }
    }
    else if (message.isPitchWheel())
    {
        if (message.getPitchWheelValue() != tsf_channel_get_pitchwheel (bank, c))
            tsf_channel_set_pitchwheel (bank, c, message.getPitchWheelValue());
    }
    else if (message.isController())
    {
        const int controller = message.getControllerNumber();
        tsf_channel_midi_control (bank, c, controller, message.getControllerValue());
        if (controller == 64 || controller == 120 || controller == 123)
            tsf_channel_midi_control (fadingBank, c, controller, message.getControllerValue());
        if (controller == 1)
            bankModWheel[c] = (float) message.getControllerValue() / 127.0f;
        else if (controller == 121)
            bankModWheel[c] = 0.0f;
        else if (controller == 120)
            tsf_channel_sounds_off_all (bank, c);
    }
}

void SoundLayer::renderPianoRange (juce::AudioBuffer<float>& buffer, int start, int length)
{
    auto* bank = blockBank();
    if (bank == nullptr)
        return;

    const auto& b = settings.bank;
    const float tuning = (float) (b.pitchBend + voiceContext.glideOffset + voiceContext.glideSlope * length * 0.5);
    if (expression->active())
    {
        // Under MPE each channel carries one note's bend and pressure (the mono modes play
        // on channel 1 and follow the newest note's).
        for (int c = 0; c < 16; ++c)
        {
            const auto& e = expression->channel (voiceContext.expressionChannel >= 0 ? voiceContext.expressionChannel : c);
            const float bent = tuning + (float) e.bend;
            if (tsf_channel_get_tuning (bank, c) != bent)
                tsf_channel_set_tuning (bank, c, bent);
            tsf_channel_set_volume (bank, c, 1.0f + 0.5f * e.pressure);
        }
        expression->shapedBank = true;
    }
    else
    {
        if (expression->shapedBank)
            for (int c = 0; c < 16; ++c)
                tsf_channel_set_volume (bank, c, 1.0f);
        expression->shapedBank = false;
        for (int c = 0; c < 16; ++c)
            if (tsf_channel_get_tuning (bank, c) != tuning)
                tsf_channel_set_tuning (bank, c, tuning);
    }

    const double sr = juce::jmax (1.0, sampleRate);
    constexpr int chunkFrames = 256;
    float scratch[chunkFrames * 2];
    auto* left = buffer.getWritePointer (0, start);
    auto* right = buffer.getWritePointer (1, start);

    for (int done = 0; done < length;)
    {
        const int frames = juce::jmin (chunkFrames, length - done);
        std::fill (scratch, scratch + frames * 2, 0.0f);
        tsf_render_float (bank, scratch, frames, 1);
        tsf_render_float (fadingBank, scratch, frames, 1);

        float mod = b.modWheel;
        for (float wheel : bankModWheel)
            mod = juce::jmax (mod, wheel);
        const double baseCutoff = b.cut * std::pow (2.0, 2.0 * (b.tone - 0.5));
        const float width = b.width;

        const double lfoStep = juce::MathConstants<double>::twoPi * 0.6 / sr;
        const auto coefficient = [sr] (double cutoff)
        {
            const double a = cutoff < 120.0 ? std::exp (-juce::MathConstants<double>::twoPi * 120.0 / sr)
                                            : std::exp (-juce::MathConstants<double>::twoPi * juce::jmin (0.45 * sr, cutoff) / sr);
            return (float) (1.0 - a);
        };
        // The state lives in locals: the output stores could alias the members.
        float stateLeft = bankFilterState[0], stateRight = bankFilterState[1];
        const auto filterFrame = [&] (int f, float k)
        {
            stateLeft += (scratch[f * 2] - stateLeft) * k;
            stateRight += (scratch[f * 2 + 1] - stateRight) * k;
            const float mid = (stateLeft + stateRight) * 0.5f;
            const float side = (stateLeft - stateRight) * 0.5f * width;
            left[done + f] = mid + side;
            right[done + f] = mid - side;
        };

        if (mod == 0.0f)
        {
            // Without the wheel the cutoff holds still: one coefficient for the chunk. The LFO
            // keeps its phase, sample by sample, for when the wheel moves.
            const float k = coefficient (baseCutoff);
            double phase = bankLfoPhase;
            for (int f = 0; f < frames; ++f)
            {
                phase += lfoStep;
                if (phase > juce::MathConstants<double>::twoPi)
                    phase -= juce::MathConstants<double>::twoPi;
            }
            bankLfoPhase = phase;
            for (int f = 0; f < frames; ++f)
                filterFrame (f, k);
        }
        else
        {
            for (int f = 0; f < frames; ++f)
            {
                const double cutoff = baseCutoff * (1.0 + 0.2 * mod * std::sin (bankLfoPhase));
                bankLfoPhase += lfoStep;
                if (bankLfoPhase > juce::MathConstants<double>::twoPi)
                    bankLfoPhase -= juce::MathConstants<double>::twoPi;
                filterFrame (f, coefficient (cutoff));
            }
        }
        bankFilterState[0] = stateLeft;
        bankFilterState[1] = stateRight;
        done += frames;
    }
    if (fadingBank != nullptr && ! anyVoicePlaying (fadingBank))
    {
        fadingBank = nullptr;
        presetSwitch.finishFading();
    }
}

void SoundLayer::resetPiano()
{
    tsf_reset (fadingBank);
    fadingBank = nullptr;
    presetSwitch.finishFading();
    for (auto* bank : { banks[0], banks[1], banks[2], banks[3], presetSwitch.chosen() })
    {
        if (bank == nullptr)
            continue;
        tsf_reset (bank);
        for (int c = 0; c < 16; ++c)
        {
            tsf_channel_midi_control (bank, c, 121, 0);
            tsf_channel_set_volume (bank, c, 1.0f);
            tsf_channel_set_pan (bank, c, 0.5f);
            tsf_channel_set_pitchrange (bank, c, 2.0f);
            tsf_channel_set_tuning (bank, c, 0.0f);
            tsf_channel_set_pitchwheel (bank, c, 8192);
            tsf_channel_set_presetindex (bank, c, 0);
        }
    }
    std::fill (std::begin (bankModWheel), std::end (bankModWheel), 0.0f);
    for (auto& channel : noteMap)
        std::fill (std::begin (channel), std::end (channel), -1);
    for (auto& channel : bankNotes)
        std::fill (std::begin (channel), std::end (channel), BankNote {});
    bankFilterState[0] = bankFilterState[1] = 0.0f;
    bankLfoPhase = 0.0;
    bankDirty = -1;
    bankOctave = -99;
}
