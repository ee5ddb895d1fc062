#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CoreInstrument.h"

using namespace test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int releaseAt = 24000; // chord held for half a second
constexpr int totalSamples = 72 * blockSize; // then about a quarter second of release
const float silenceThreshold = juce::Decibels::decibelsToGain (-50.0f);

// What is wrong with one rendered sound, or an empty string if nothing is.
std::string findFault (const juce::AudioBuffer<float>& out)
{
    if (peak (out) < silenceThreshold)
        return "silent (peak " + std::to_string (juce::Decibels::gainToDecibels (peak (out))) + " dBFS)";

    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        const float* x = out.getReadPointer (c);
        int pinnedRun = 0, longestPinned = 0, stuckRun = 0, longestStuck = 0;
        for (int n = 0; n < out.getNumSamples(); ++n)
        {
            if (! std::isfinite (x[n]))
                return "non-finite sample at " + std::to_string (n) + " in channel " + std::to_string (c);

            pinnedRun = std::abs (x[n]) >= 0.99f ? pinnedRun + 1 : 0;
            longestPinned = std::max (longestPinned, pinnedRun);

            // An audible level that does not move at all means the output is stuck.
            const bool stuck = n > 0 && std::abs (x[n]) > 0.01f && std::abs (x[n] - x[n - 1]) < 1.0e-6f;
            stuckRun = stuck ? stuckRun + 1 : 0;
            longestStuck = std::max (longestStuck, stuckRun);
        }

        if (longestPinned >= 48)
            return "clipped: " + std::to_string (longestPinned) + " samples at full scale in channel " + std::to_string (c);
        if (longestStuck >= 480)
            return "stuck: " + std::to_string (longestStuck) + " unchanging samples in channel " + std::to_string (c);
    }
    return {};
}
} // namespace

// Every factory sound, played as a C major triad, must make a usable sound.
TEST (FactorySoundRender, EveryFactorySoundPlaysCleanly)
{
    std::vector<Event> chord;
    for (int note : { 60, 64, 67 })
    {
        chord.push_back (on (0, note, 100.0f / 127.0f));
        chord.push_back (off (releaseAt, note));
    }

    test::CoreInstrument synth;
    std::string faults;
    for (int program = 0; program < factorySoundCount; ++program)
    {
        synth.setCurrentProgram (program);
        // Preparing again clears the previous sound's effect tails, so each sound is heard alone.
        synth.prepareToPlay (sampleRate, blockSize);
        const auto fault = findFault (render (synth, totalSamples, blockSize, chord));
        if (! fault.empty())
            faults += std::to_string (program) + " " + synth.getProgramName (program).toStdString() + ": " + fault + "\n";
    }

    EXPECT_TRUE (faults.empty()) << faults;
}
