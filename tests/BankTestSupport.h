#pragma once

// Puts test banks into an instrument's slots (the plug-in's or the headless core's; copies into
// layers 2 to 4), replacing whatever the bank library delivered, so tests do not depend on the
// banks installed on the machine.

#include "core/SoundLayer.h"
#include "engine/SoundFont.h"
#include "SoundFontWriter.h"

namespace test
{
inline tsf* loadTestBank (const sf2test::Writer& writer)
{
    const auto bytes = writer.build();
    return tsf_load_memory (bytes.data(), (int) bytes.size());
}

template <typename Player>
void useBank (Player& synth, size_t slot, tsf* bank)
{
    const auto install = [slot] (SoundLayer& layer, tsf* handle)
    {
        tsf_close (layer.pendingBanks[slot].exchange (nullptr));
        tsf_close (layer.banks[slot]);
        layer.banks[slot] = handle;
    };
    for (int k = 1; k < layerCount; ++k)
    {
        tsf* copy = tsf_copy (bank);
        tsf_set_max_voices (copy, 192);
        install (synth.stack.layers[(size_t) k], copy);
    }
    install (synth.layer, bank);
}

// Slot C: the 440 Hz sine bank; slot D: the same an octave up, so the slot that plays is audible.
template <typename Player>
void useSineBanks (Player& synth, std::vector<sf2test::G> gens = {})
{
    useBank (synth, 0, nullptr);
    useBank (synth, 1, nullptr);
    useBank (synth, 2, loadTestBank (sf2test::sineBank (gens)));
    gens.push_back ({ sf2test::coarseTune, 12 });
    useBank (synth, 3, loadTestBank (sf2test::sineBank (gens)));
}

// Frequency of a channel from its rising zero crossings, interpolated between samples.
inline double frequencyOf (const juce::AudioBuffer<float>& buffer, int channel, int from, double sampleRate)
{
    const float* x = buffer.getReadPointer (channel);
    double first = -1, last = -1;
    int crossings = 0;
    for (int i = from + 1; i < buffer.getNumSamples(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double at = i - 1 + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0.0;
}

// How far, in cents, the strongest period of a channel within a semitone of the expected pitch
// lies from it, and how strongly it repeats (normalised autocorrelation).
struct PitchMatch
{
    double cents = 0, correlation = -1;
};

inline PitchMatch matchPitch (const juce::AudioBuffer<float>& buffer, int channel, int from, int length, double expectedHz, double sampleRate)
{
    const float* x = buffer.getReadPointer (channel);
    const auto correlation = [&] (double lag)
    {
        const int whole = (int) lag;
        const double t = lag - whole;
        double xy = 0, xx = 0, yy = 0;
        for (int i = from; i < from + length; ++i)
        {
            const double y = (1 - t) * x[i + whole] + t * x[i + whole + 1];
            xy += x[i] * y;
            xx += (double) x[i] * x[i];
            yy += y * y;
        }
        return xx > 0 && yy > 0 ? xy / std::sqrt (xx * yy) : 0.0;
    };
    const double expected = sampleRate / expectedHz;
    PitchMatch best;
    for (double lag = expected * 0.94; lag <= expected * 1.06; lag += expected * 0.001)
        if (const double r = correlation (lag); r > best.correlation)
            best = { 1200.0 * std::log2 (expected / lag), r };
    return best;
}
} // namespace test
