#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <vector>

#include "SoundFontReferenceRender.h"
#include "SoundFontWriter.h"
#include "engine/SoundFont.h"
#include "engine/SoundFontData.h"

using namespace sf2test;

namespace
{
using Handle = std::unique_ptr<tsf, void (*) (tsf*)>;

// Raw generator numbers the writer has no name for.
constexpr uint16_t modEnvToFilterFc = 11, modLfoToVolume = 13, freqModLFO = 22, decayModEnv = 28, sustainModEnv = 29;

// Three samples at different rates; zones that loop for ever, loop until release, or play once and
// end; overlapping key ranges so one key starts several voices; filter, pan and modulation that
// move the control values every period, next to zones whose control values never change.
Writer chordBank()
{
    Writer w;
    const int looped = w.addSine (440.0, 44000, 2000, 500, 1500, 69);
    const int untilRelease = w.addSine (220.0, 22050, 3000, 1000, 2499, 57);
    const int once = w.addSine (660.0, 48000, 1500, 0, 0, 76);
    w.instruments.push_back ({
        { range (keyRange, 0, 59), { sampleModes, 1 }, { initialFilterFc, 9000 }, { initialFilterQ, 60 }, { pan, -300 },
          { modLfoToPitch, 40 }, { freqModLFO, 500 }, { sampleID, (int16_t) looped } },
        { range (keyRange, 55, 127), { sampleModes, 3 }, { releaseVolEnv, timecents (0.05) }, { modEnvToFilterFc, -2400 },
          { decayModEnv, timecents (0.3) }, { sustainModEnv, 500 }, { modLfoToVolume, 30 }, { pan, 250 }, { sampleID, (int16_t) untilRelease } },
        { range (keyRange, 40, 90), { decayVolEnv, timecents (2.0) }, { sustainVolEnv, 200 }, { fineTune, 17 },
          { sampleID, (int16_t) once } },
        { range (keyRange, 60, 127), { sampleModes, 1 }, { vibLfoToPitch, 25 }, { freqVibLFO, 200 }, { attackVolEnv, timecents (0.02) },
          { sampleID, (int16_t) looped } },
    });
    w.presets.push_back ({ 0, 0, { { { instrument, 0 } } } });
    return w;
}

struct Event
{
    int frame, key; // key < 0: pitch wheel to -key
    float velocity; // 0: note off
};

// A chord, a wheel move and releases, rendered in uneven blocks by the player or by the reference.
std::vector<float> renderChord (tsf* bank, bool reference)
{
    const std::vector<Event> events = {
        { 0, 36, 0.8f }, { 0, 43, 0.5f }, { 0, 57, 1.0f }, { 0, 62, 0.3f }, { 0, 69, 0.7f }, { 0, 76, 0.9f }, { 0, 84, 0.6f },
        { 0, 100, 0.4f }, { 3000, -9000, 0.0f }, { 6000, 57, 0.0f }, { 6000, 69, 0.0f }, { 9000, 50, 0.9f }, { 12000, 76, 0.0f },
        { 15000, -7000, 0.0f },
    };
    const int blocks[] = { 1, 7, 31, 32, 33, 64, 100, 257, 5, 512, 3 };
    const int length = 20000;
    std::vector<float> out ((size_t) length * 2, 0.0f);
    size_t next = 0;
    for (int done = 0, b = 0; done < length; ++b)
    {
        for (; next < events.size() && events[next].frame <= done; ++next)
        {
            const auto& e = events[next];
            if (e.key < 0)
                tsf_channel_set_pitchwheel (bank, 0, -e.key);
            else if (e.velocity > 0.0f)
                tsf_channel_note_on (bank, 0, e.key, e.velocity);
            else
                tsf_channel_note_off (bank, 0, e.key);
        }
        int n = std::min (blocks[b % (int) std::size (blocks)], length - done);
        if (next < events.size())
            n = std::min (n, events[next].frame - done);
        float* o = out.data() + (size_t) done * 2;
        if (reference)
        {
            for (auto& voice : bank->voices)
                if (voice.playingPreset >= 0)
                    sf2ref::renderVoice (*bank, voice, o, n);
        }
        else
            tsf_render_float (bank, o, n, 1);
        done += n;
    }
    return out;
}

Handle loadChordBank (int rate)
{
    const auto bytes = chordBank().build();
    Handle bank (tsf_load_memory (bytes.data(), (int) bytes.size()), tsf_close);
    if (bank != nullptr)
    {
        tsf_set_max_voices (bank.get(), 64);
        tsf_set_output (bank.get(), TSF_STEREO_INTERLEAVED, rate, 0.0f);
    }
    return bank;
}

// Largest difference between the player and the plain render of the same chord, and the peak.
void compareWithPlain (tsf* fast, tsf* plain, float& worst, float& peak)
{
    const auto ours = renderChord (fast, false);
    const auto reference = renderChord (plain, true);
    worst = peak = 0.0f;
    for (size_t i = 0; i < ours.size(); ++i)
    {
        peak = std::max (peak, std::abs (reference[i]));
        worst = std::max (worst, std::abs (ours[i] - reference[i]));
    }
}
} // namespace

// The fast voice render must sound as the plain one did: within -100 dBFS on every frame, at the
// usual rates, over zones of every loop kind, moving and still control values and uneven blocks.
TEST (SoundFontFastRender, MatchesThePlainRenderOnAChord)
{
    for (int rate : { 44100, 48000, 96000 })
    {
        SCOPED_TRACE (rate);
        auto fast = loadChordBank (rate);
        auto plain = loadChordBank (rate);
        ASSERT_NE (fast, nullptr);
        ASSERT_NE (plain, nullptr);

        float worst = 0.0f, peak = 0.0f;
        compareWithPlain (fast.get(), plain.get(), worst, peak);
        EXPECT_GT (peak, 0.05f) << "the chord must sound";
        EXPECT_LE (worst, 1.0e-5f) << "largest difference " << 20.0 * std::log10 (std::max (worst, 1.0e-30f)) << " dBFS";

        // some voices ran out (the one-shot zone) and some are still looping at the end
        EXPECT_GT (tsf_voice_count (fast.get()), 0);
    }
}

// The same notes and blocks give the same samples, bit for bit, on a fresh handle and on a copy.
TEST (SoundFontFastRender, SameInputSameSamples)
{
    auto first = loadChordBank (48000);
    ASSERT_NE (first, nullptr);
    Handle copy (tsf_copy (first.get()), tsf_close);
    tsf_set_output (copy.get(), TSF_STEREO_INTERLEAVED, 48000, 0.0f);
    const auto a = renderChord (first.get(), false);
    tsf_reset (first.get());
    tsf_channel_set_pitchwheel (first.get(), 0, 8192);
    const auto b = renderChord (first.get(), false);
    const auto c = renderChord (copy.get(), false);
    EXPECT_EQ (a, b);
    EXPECT_EQ (a, c);
}

// The same on the General MIDI banks musicians have, where installed: their pianos layer stereo
// sample pairs and several zones a key.
TEST (SoundFontFastRender, MatchesThePlainRenderOnInstalledBanks)
{
    int tried = 0;
    for (const char* path : { "/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2" })
    {
        if (! std::ifstream (path).good())
            continue;
        SCOPED_TRACE (path);
        Handle fast (tsf_load_filename (path), tsf_close);
        ASSERT_NE (fast, nullptr);
        Handle plain (tsf_copy (fast.get()), tsf_close);
        for (auto* bank : { fast.get(), plain.get() })
        {
            tsf_set_max_voices (bank, 128);
            tsf_set_output (bank, TSF_STEREO_INTERLEAVED, 48000, 0.0f);
            tsf_channel_set_presetindex (bank, 0, tsf_get_presetindex (bank, 0, 0));
        }
        float worst = 0.0f, peak = 0.0f;
        compareWithPlain (fast.get(), plain.get(), worst, peak);
        EXPECT_GT (peak, 0.05f);
        EXPECT_LE (worst, 1.0e-5f) << "largest difference " << 20.0 * std::log10 (std::max (worst, 1.0e-30f)) << " dBFS";
        ++tried;
    }
    if (tried == 0)
        GTEST_SKIP() << "no General MIDI bank installed";
}
