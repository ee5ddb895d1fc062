#include "KavelArp.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Length of one step in beats, by rate index.
    constexpr double rateFactors[] { 1.0, 0.5, 0.25, 0.125, 1.0 / 3.0, 1.0 / 6.0 };

    // Stable insertion sort by note number: equal notes keep the order they were pressed in,
    // and nothing is allocated (std::stable_sort may ask for a buffer).
    void sortByNoteNumber (KavelArp::Note* notes, int count)
    {
        for (int i = 1; i < count; ++i)
        {
            const auto entry = notes[i];
            int j = i - 1;

            while (j >= 0 && notes[j].note > entry.note)
            {
                notes[j + 1] = notes[j];
                --j;
            }

            notes[j + 1] = entry;
        }
    }

    juce::MidiMessage makeNoteOn (int channel, int note, float velocity)
    {
        // A MIDI velocity of 0 would mean note-off, so the quietest step still sends 1.
        const auto velocityByte = juce::jlimit (1, 127, juce::roundToInt (velocity * 127.0f));
        return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocityByte);
    }
}

void KavelArp::reset()
{
    heldCount = 0;
    stepIndex = 0;
    soundingNote = -1;
    stepCounter = 0;
    samplesToNextStep = 0.0;
    samplesToNoteOff = 0.0;
}

void KavelArp::process (const juce::MidiBuffer& input, juce::MidiBuffer& output, int numSamples,
                        double sampleRate, double bpm, const KavelArpSettings& settings)
{
    const auto tempo = std::isfinite (bpm) ? juce::jlimit (20.0, 300.0, bpm) : 120.0;
    const auto samplesPerStep = 60.0 * sampleRate / tempo * rateFactors[juce::jlimit (0, 5, settings.rate)];

    // Without a usable sample rate (e.g. before prepareToPlay) no steps are taken; a NaN here
    // would otherwise stick in the countdown and stall the pattern for good.
    const bool canStep = std::isfinite (samplesPerStep) && samplesPerStep > 0.0;

    const auto releaseSounding = [&] (int samplePosition)
    {
        if (soundingNote >= 0)
            output.addEvent (juce::MidiMessage::noteOff (soundingChannel, soundingNote), samplePosition);

        soundingNote = -1;
    };

    auto nextEvent = input.cbegin();
    const auto endOfInput = input.cend();

    for (int n = 0; n < numSamples; ++n)
    {
        for (; nextEvent != endOfInput && (*nextEvent).samplePosition <= n; ++nextEvent)
        {
            const auto metadata = *nextEvent;

            // Only short messages can be notes or controllers; longer ones (SysEx) are copied
            // as raw bytes, since building a MidiMessage for them would allocate.
            if (metadata.numBytes > 3)
            {
                output.addEvent (metadata.data, metadata.numBytes, n);
                continue;
            }

            const auto message = metadata.getMessage();

            if (message.isNoteOn())
            {
                const int note = message.getNoteNumber();
                const int channel = message.getChannel();
                bool alreadyHeld = false;

                for (int i = 0; i < heldCount && ! alreadyHeld; ++i)
                    alreadyHeld = heldNotes[i].note == note && heldNotes[i].channel == channel;

                if (alreadyHeld || heldCount >= 128)
                    continue;

                if (heldCount == 0)
                {
                    stepIndex = 0;
                    stepCounter = 0;
                    samplesToNextStep = 0.0;
                    samplesToNoteOff = 0.0;
                }

                heldNotes[heldCount++] = { note, channel, message.getFloatVelocity() };
            }
            else if (message.isNoteOff())
            {
                const int note = message.getNoteNumber();
                const int channel = message.getChannel();

                for (int i = 0; i < heldCount; ++i)
                {
                    if (heldNotes[i].note == note && heldNotes[i].channel == channel)
                    {
                        std::copy (heldNotes + i + 1, heldNotes + heldCount, heldNotes + i);
                        --heldCount;
                        break;
                    }
                }

                if (heldCount == 0)
                    releaseSounding (n);
            }
            else
            {
                output.addEvent (metadata.data, metadata.numBytes, n);

                if (message.isAllNotesOff() || message.isAllSoundOff())
                {
                    releaseSounding (n);
                    heldCount = 0;
                    stepIndex = 0;
                    stepCounter = 0;
                    samplesToNextStep = 0.0;
                    samplesToNoteOff = 0.0;
                }
            }
        }

        if (soundingNote >= 0 && samplesToNoteOff <= 0.0)
            releaseSounding (n);

        if (canStep && samplesToNextStep <= 0.0)
        {
            releaseSounding (n);

            const int length = juce::jlimit (1, 16, settings.length);
            const int k = stepIndex % length;

            auto stepLength = samplesPerStep;
            if (settings.swing >= 0.0f)
            {
                const auto amount = juce::jmin (0.6, (double) settings.swing / 100.0);
                stepLength = samplesPerStep * (1.0 + amount * (stepCounter % 2 == 0 ? 1.0 : -1.0));
            }

            if (heldCount > 0 && settings.stepOn[k] && settings.stepVelocity[k] > 0.0f)
            {
                Note ordered[128];
                std::copy (heldNotes, heldNotes + heldCount, ordered);

                if (settings.mode != 0)
                    sortByNoteNumber (ordered, heldCount);

                const auto count = (std::uint64_t) heldCount;
                const auto total = (std::uint64_t) juce::jlimit (1, 3, settings.octaves) * count;
                std::uint64_t sequenceIndex = stepCounter % total;

                if (settings.mode == 2)
                {
                    sequenceIndex = total - 1 - stepCounter % total;
                }
                else if (settings.mode == 3 && total > 1)
                {
                    const auto cycle = 2 * total - 2;
                    const auto position = stepCounter % cycle;
                    sequenceIndex = position < total ? position : cycle - position;
                }

                const auto& entry = ordered[sequenceIndex % count];
                const int note = juce::jlimit (0, 127, entry.note + 12 * (int) (sequenceIndex / count) + settings.stepPitch[k]);
                const float velocity = juce::jlimit (0.001f, 1.0f, settings.stepVelocity[k] * entry.velocity / 100.0f);

                output.addEvent (makeNoteOn (entry.channel, note, velocity), n);
                soundingNote = note;
                soundingChannel = entry.channel;
                samplesToNoteOff = juce::jlimit (0.05, 0.95, (double) settings.gate / 100.0) * stepLength;
            }

            stepIndex = (stepIndex + 1) % length;
            ++stepCounter;
            samplesToNextStep += stepLength;
        }

        if (canStep)
            samplesToNextStep -= 1.0;

        samplesToNoteOff -= 1.0;
    }
}
