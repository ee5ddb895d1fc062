/*
 * Checks the player from outside: a Writer describes a small bank, load turns its bytes into a
 * handle, channel calls start and shape notes, and the rendered frames are measured. Pitch comes
 * from zero crossings or autocorrelation, level from peaks, RMS or a single Fourier bin, and
 * lifetime from counting playing voices. The measuring helpers expect interleaved stereo at the
 * common rate, which load sets up. Rendering advances the handle, so the order of notes,
 * controllers and renders within a test matters. The test on an installed bank skips itself when
 * there is none.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "SoundFontWriter.h"
#include "engine/SoundFont.h"
#include "engine/SoundFontData.h"

using namespace sf2test;

namespace
{
// Shared by the output setup and the frequency arithmetic, so both must use this value or every
// pitch reading shifts.
constexpr int rate = 44100;

// Owns a handle and closes it on scope exit. It can be moved but not copied, and a null handle is
// never passed to the deleter.
struct Bank
{
    std::unique_ptr<tsf, void (*) (tsf*)> handle;
    explicit Bank (tsf* bank) : handle (bank, tsf_close) {}
    tsf* get() const { return handle.get(); }
};

// Returns an empty Bank when loading fails, so callers check get(). The bytes die on return, so
// the handle must not depend on them while playing.
Bank load (const Writer& writer)
{
    const auto bytes = writer.build();
    Bank bank (tsf_load_memory (bytes.data(), (int) bytes.size()));
    if (bank.get() != nullptr)
        tsf_set_output (bank.get(), TSF_STEREO_INTERLEAVED, rate, 0.0f);
    return bank;
}

// Renders in blocks of 256 with a shorter last one. A second call continues where the first
// stopped, which tests use to change a note while it sounds.
std::vector<float> renderFrames (tsf* bank, int frames)
{
    std::vector<float> out ((size_t) frames * 2);
    for (int done = 0; done < frames; done += 256)
        tsf_render_float (bank, out.data() + done * 2, std::min (256, frames - done), 0);
    return out;
}

// Frequency of the left channel from its rising zero crossings, interpolated between frames.
double frequency (const std::vector<float>& stereo, int from = 0)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t f = (size_t) from + 1; f < stereo.size() / 2; ++f)
    {
        const float a = stereo[(f - 1) * 2], b = stereo[f * 2];
        // Strict on one side only, so a frame lying exactly on zero counts as one crossing, not
        // two.
        if (a < 0.0f && b >= 0.0f)
        {
            // Linear interpolation: a = -0.2 and b = 0.6 put the crossing 0.25 of a frame after f
            // - 1.
            const double at = (double) f - 1 + a / (a - b);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    // N crossings enclose N - 1 periods. Fewer than two give 0, which cents turns into minus
    // infinity, so a silent render fails its pitch check.
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

// Takes the louder of both channels. A window running past the buffer is cut short, and one lying
// wholly outside gives 0.
float peakOf (const std::vector<float>& stereo, int fromFrame, int frames)
{
    float p = 0.0f;
    for (int f = fromFrame; f < fromFrame + frames && (size_t) f * 2 + 1 < stereo.size(); ++f)
        p = std::max ({ p, std::abs (stereo[(size_t) f * 2]), std::abs (stereo[(size_t) f * 2 + 1]) });
    return p;
}

// The voice count is the number of slots, idle ones included, so each slot has to be asked whether
// it is playing.
int playingVoices (tsf* bank)
{
    int count = 0;
    for (int v = 0; v < tsf_voice_count (bank); ++v)
        count += tsf_voice_playing (bank, v) ? 1 : 0;
    return count;
}

// Positive when the measured pitch is sharp; an octave is 1200.
double cents (double measured, double expected) { return 1200.0 * std::log2 (measured / expected); }
} // namespace

// Each case loads a fresh bank so no earlier note mixes in, and measures from frame 2000 to leave
// out the onset.
TEST (SoundFontPlayer, KeysPlayAtTheirPitchWithTuningGenerators)
{
    struct Case
    {
        std::vector<G> gens;
        int key;
        double hz;
    };
    // The plain bank sounds 440 Hz at key 69. A root key of 57 puts key 69 twelve semitones above
    // it, hence 880. With scale tuning 50, key 93 is 24 keys up at 50 cents each, 1200 cents,
    // again 880; with 0 every key sounds the root pitch.
    const Case cases[] = {
        { {}, 69, 440.0 },
        { {}, 81, 880.0 },
        { {}, 57, 220.0 },
        { { { overridingRootKey, 57 } }, 69, 880.0 },
        { { { coarseTune, 12 } }, 69, 880.0 },
        { { { fineTune, -100 } }, 69, 440.0 * std::pow (2.0, -1.0 / 12.0) },
        { { { scaleTuning, 0 } }, 81, 440.0 },
        { { { scaleTuning, 50 } }, 93, 880.0 },
    };
    for (const auto& c : cases)
    {
        auto bank = load (sineBank (c.gens));
        ASSERT_NE (bank.get(), nullptr);
        tsf_channel_note_on (bank.get(), 0, c.key, 1.0f);
        const auto out = renderFrames (bank.get(), rate / 2);
        EXPECT_NEAR (cents (frequency (out, 2000), c.hz), 0.0, 2.0) << "key " << c.key;
    }
}

// A note must pass the ranges of both the preset zone and the instrument zone. The different
// tunings make the measured pitch reveal which zone answered.
TEST (SoundFontPlayer, KeyAndVelocityRangesChooseTheZone)
{
    // Four zones over one sample: low keys untouched, high keys an octave up, and among the high
    // keys soft notes a further fifth up.
    Writer w;
    // At 44000 Hz a 440 Hz tone has 100 frames a period, so the 1000 frames from 500 to 1500 hold
    // ten whole periods and the loop joins smoothly.
    w.addSine (440.0, 44000, 2000, 500, 1500, 69);
    w.instruments.emplace_back();
    w.instruments[0].push_back ({ { sampleModes, 1 } }); // global zone: every zone loops
    w.instruments[0].push_back ({ range (keyRange, 0, 59), { sampleID, 0 } });
    w.instruments[0].push_back ({ range (keyRange, 60, 127), range (velRange, 64, 127), { coarseTune, 12 }, { sampleID, 0 } });
    w.instruments[0].push_back ({ range (keyRange, 60, 127), range (velRange, 0, 63), { coarseTune, 19 }, { sampleID, 0 } });
    // a preset zone limited to keys 0-100: key 110 plays nothing
    w.presets.push_back ({ 0, 0, { { range (keyRange, 0, 100), { instrument, 0 } } } });

    struct Case
    {
        int key;
        float velocity;
        int voices;
        double hz;
    };
    // Velocity 0.3 is about 38 of 127, so it falls in the soft zone: 19 semitones up, a fifth
    // above the 880 Hz of the loud one. Key 110 lies inside the instrument's upper ranges but
    // outside the preset's 0-100, so no voice starts.
    const Case cases[] = {
        { 57, 1.0f, 1, 220.0 },
        { 69, 1.0f, 1, 880.0 },
        { 69, 0.3f, 1, 880.0 * std::pow (2.0, 7.0 / 12.0) },
        { 110, 1.0f, 0, 0.0 },
    };
    for (const auto& c : cases)
    {
        auto bank = load (w);
        ASSERT_NE (bank.get(), nullptr);
        tsf_channel_note_on (bank.get(), 0, c.key, c.velocity);
        EXPECT_EQ (playingVoices (bank.get()), c.voices) << "key " << c.key;
        // A silent case has no pitch to measure.
        if (c.voices > 0)
        {
            EXPECT_NEAR (cents (frequency (renderFrames (bank.get(), rate / 2), 2000), c.hz), 0.0, 2.0) << "key " << c.key;
        }
    }
}

TEST (SoundFontPlayer, VolumeEnvelopeSegmentsLastAsLong)
{
    // attack 0.1 s, hold 0.1 s, decay 1 s per 100 dB to a sustain 20 dB down (reached after 0.2 s),
    // release 0.5 s per 100 dB.
    auto bank = load (sineBank ({ { attackVolEnv, timecents (0.1) }, { holdVolEnv, timecents (0.1) }, { decayVolEnv, timecents (1.0) },
                                  { sustainVolEnv, 200 }, { releaseVolEnv, timecents (0.5) } }));
    ASSERT_NE (bank.get(), nullptr);
    tsf_channel_note_on (bank.get(), 0, 69, 1.0f);
    // The note is released at 0.6 s, and the tail is appended so that later times still count from
    // the note on.
    auto out = renderFrames (bank.get(), (int) (0.6 * rate));
    tsf_channel_note_off (bank.get(), 0, 69);
    const auto tail = renderFrames (bank.get(), rate);
    out.insert (out.end(), tail.begin(), tail.end());

    // The window must hold at least one full crest, or the reading would depend on the phase where
    // it starts.
    const auto level = [&] (double seconds) { return peakOf (out, (int) (seconds * rate), 150); }; // a period and a half
    // Later levels are divided by this one, taken during the hold, so the bank's own loudness
    // cancels out.
    const float full = level (0.15);
    ASSERT_GT (full, 0.1f);
    EXPECT_NEAR (level (0.0485) / full, 0.5f, 0.04f);                     // halfway up the attack
    EXPECT_NEAR (level (0.19) / full, 1.0f, 0.02f);                        // still holding
    // At 0.3 s the decay has run 0.1 s of its 1 s per 100 dB, hence 10 dB down.
    EXPECT_NEAR (20.0 * std::log10 (level (0.3) / full), -10.0, 1.0);      // halfway down the decay
    EXPECT_NEAR (20.0 * std::log10 (level (0.5) / full), -20.0, 1.0);      // sustain
    // The release starts from the sustain at -20 dB and falls 20 dB in 0.1 s, giving -40.
    EXPECT_NEAR (20.0 * std::log10 (level (0.7) / full), -40.0, 1.5);      // 0.1 s into the release
    // From -20 dB to the bottom at -100 dB takes 0.4 s at this slope. The tail lasts a full
    // second, so the voice must be gone by then.
    EXPECT_EQ (playingVoices (bank.get()), 0);                             // gone after 0.4 s of release
}

// Compares the peak around 0.25 s with the peak at the start of the same note, so only the slope
// matters.
TEST (SoundFontPlayer, KeyNumberScalesTheDecay)
{
    // 100 timecents per key below 60: twelve keys down the decay takes twice as long
    const auto decayLevel = [] (int key)
    {
        // A sustain of 1000 is 100 dB down, so the decay does not reach its floor within the 0.3 s
        // rendered.
        auto bank = load (sineBank ({ { decayVolEnv, timecents (1.0) }, { sustainVolEnv, 1000 }, { keynumToVolEnvDecay, 100 } }));
        tsf_channel_note_on (bank.get(), 0, key, 1.0f);
        const auto out = renderFrames (bank.get(), (int) (0.3 * rate));
        return 20.0 * std::log10 (peakOf (out, (int) (0.25 * rate), 1000) / peakOf (out, 0, 1000));
    };
    // A quarter of a second at 100 dB per second is 25 dB. At key 48 the twelve keys add 1200
    // timecents, which doubles the time and halves the fall.
    EXPECT_NEAR (decayLevel (60), -25.0, 1.0);
    EXPECT_NEAR (decayLevel (48), -12.5, 1.0);
}

// A bad loop join shows up as a jump between neighbouring frames, so the largest step is held
// against what a pure sine of that amplitude and pitch could make.
TEST (SoundFontPlayer, LoopedNoteSustainsWithoutClicks)
{
    auto bank = load (sineBank());
    tsf_channel_note_on (bank.get(), 0, 76, 1.0f); // a fifth up, so loop crossings land between frames
    const auto out = renderFrames (bank.get(), rate);
    // An unlooped sample of this length would have ended long before one second, so a playing
    // voice shows that the loop is working.
    EXPECT_EQ (playingVoices (bank.get()), 1);
    const float amplitude = peakOf (out, rate / 2, 2000);
    ASSERT_GT (amplitude, 0.1f);
    // the steepest a clean sine of that pitch can move from one frame to the next, with 5% leeway
    const double maxStep = amplitude * 2.0 * M_PI * 659.26 / rate * 1.05;
    double worst = 0;
    // Starts after the onset, where the rising gain would distort the steps.
    for (int f = 2000; f < rate; ++f)
        worst = std::max (worst, (double) std::abs (out[(size_t) f * 2] - out[(size_t) (f - 1) * 2]));
    EXPECT_LT (worst, maxStep);
}

// At 44.1 kHz the 2000 sample frames last about 2005 output frames, so 2100 pass the end. The
// voice must stop by itself, without a note off.
TEST (SoundFontPlayer, UnloopedSampleEndsAndFreesItsVoice)
{
    auto bank = load (sineBank ({ { sampleModes, 0 } }));
    tsf_channel_note_on (bank.get(), 0, 69, 1.0f);
    renderFrames (bank.get(), 2100); // the sample lasts 2000 frames at 44 kHz
    EXPECT_EQ (playingVoices (bank.get()), 0);
}

// The note is already sounding when wheel, range and tuning change, so the new values have to
// reach running voices and not only later note ons.
TEST (SoundFontPlayer, WheelAndTuningRepitchASoundingVoice)
{
    struct Case
    {
        int wheel;
        float range, tuning;
        double hz;
    };
    // Wheel 0 with a range of 12 is a full octave down. Wheel 12288 is halfway up, one semitone of
    // a range of 2, and the tuning of 0.5 adds to it for 1.5 semitones. The top value 16383 falls
    // one step short of the full range, hence 8191/8192.
    const Case cases[] = {
        { 16383, 2.0f, 0.0f, 440.0 * std::pow (2.0, 2.0 * 8191.0 / 8192.0 / 12.0) },
        { 0, 12.0f, 0.0f, 220.0 },
        { 8192, 2.0f, -12.0f, 220.0 },
        { 12288, 2.0f, 0.5f, 440.0 * std::pow (2.0, 1.5 / 12.0) },
    };
    for (const auto& c : cases)
    {
        auto bank = load (sineBank());
        tsf_channel_note_on (bank.get(), 0, 69, 1.0f);
        // A tenth of a second at the original pitch comes first.
        renderFrames (bank.get(), 4410);
        tsf_channel_set_pitchrange (bank.get(), 0, c.range);
        tsf_channel_set_pitchwheel (bank.get(), 0, c.wheel);
        tsf_channel_set_tuning (bank.get(), 0, c.tuning);
        EXPECT_NEAR (cents (frequency (renderFrames (bank.get(), rate / 4), 100), c.hz), 0.0, 2.0) << "wheel " << c.wheel;
    }
}

// Controllers 101 and 100 select registered parameter 0, the pitch bend range, and controller 6
// then enters 12 semitones. The selection has to come before the value. With the wheel at the
// bottom, key 69 sounds an octave down at 220 Hz.
TEST (SoundFontPlayer, PitchRangeFollowsRegisteredParameterZero)
{
    auto bank = load (sineBank());
    tsf_channel_midi_control (bank.get(), 0, 101, 0);
    tsf_channel_midi_control (bank.get(), 0, 100, 0);
    tsf_channel_midi_control (bank.get(), 0, 6, 12);
    tsf_channel_set_pitchwheel (bank.get(), 0, 0);
    tsf_channel_note_on (bank.get(), 0, 69, 1.0f);
    EXPECT_NEAR (cents (frequency (renderFrames (bank.get(), rate / 4), 100), 220.0), 0.0, 2.0);
}

// The same key on two channels, with the pedal down on one, shows that the hold is kept per
// channel. The pedal goes down before the note off, since it only holds notes released while it is
// down.
TEST (SoundFontPlayer, SustainPedalHoldsUntilReleased)
{
    auto bank = load (sineBank ({ { releaseVolEnv, timecents (0.05) } }));
    tsf_channel_note_on (bank.get(), 0, 69, 1.0f);
    tsf_channel_note_on (bank.get(), 1, 69, 1.0f);
    tsf_channel_set_sustain (bank.get(), 0, 1);
    tsf_channel_note_off (bank.get(), 0, 69);
    tsf_channel_note_off (bank.get(), 1, 69); // no pedal on channel 1
    // Far longer than the release, so the note without a pedal has ended by now.
    renderFrames (bank.get(), rate / 2);
    ASSERT_EQ (playingVoices (bank.get()), 1);
    for (int v = 0; v < tsf_voice_count (bank.get()); ++v)
    {
        if (tsf_voice_playing (bank.get(), v))
        {
            EXPECT_EQ (tsf_voice_channel (bank.get(), v), 0);
        }
    }

    // Controller 64 at 0 lifts the pedal, and the note off that was held back now takes effect.
    tsf_channel_midi_control (bank.get(), 0, 64, 0);
    renderFrames (bank.get(), rate / 2);
    EXPECT_EQ (playingVoices (bank.get()), 0);
}

// The shared index lets a caller treat the voices of one note on as a unit, although a stereo pair
// takes two slots.
TEST (SoundFontPlayer, OneNoteOnsVoicesShareAPlayIndex)
{
    // A stereo pair: two zones answer every key.
    Writer w;
    w.addSine (440.0, 44000, 2000, 500, 1500, 69);
    // Neither zone sets a key or velocity range, so both answer every note.
    w.instruments.push_back ({ { { pan, -500 }, { sampleModes, 1 }, { sampleID, 0 } }, { { pan, 500 }, { sampleModes, 1 }, { sampleID, 0 } } });
    w.presets.push_back ({ 0, 0, { { { instrument, 0 } } } });
    auto bank = load (w);

    // Has to be read before the note on, as it names the index that note will receive.
    const unsigned first = tsf_next_play_index (bank.get());
    tsf_channel_note_on (bank.get(), 0, 60, 1.0f);
    const unsigned second = tsf_next_play_index (bank.get());
    tsf_channel_note_on (bank.get(), 0, 64, 1.0f);
    EXPECT_NE (first, second);

    int withFirst = 0, withSecond = 0;
    for (int v = 0; v < tsf_voice_count (bank.get()); ++v)
        if (tsf_voice_playing (bank.get(), v))
        {
            withFirst += tsf_voice_play_index (bank.get(), v) == first ? 1 : 0;
            withSecond += tsf_voice_play_index (bank.get(), v) == second ? 1 : 0;
        }
    // Two per note: both zones started, and the second note did not take voices from the first.
    EXPECT_EQ (withFirst, 2);
    EXPECT_EQ (withSecond, 2);

    // hard left and hard right
    const auto out = renderFrames (bank.get(), 4410);
    EXPECT_GT (peakOf (out, 2000, 1000), 0.1f);
}

// Starts two notes more than there are slots. Each note takes one voice, so the two oldest must
// give way and the pool must keep its size.
TEST (SoundFontPlayer, FullPoolTakesTheOldestNoteWithoutGrowing)
{
    auto bank = load (sineBank());
    tsf_set_max_voices (bank.get(), 4);
    // The size is read back from the handle, so the test does not depend on it being exactly the 4
    // asked for.
    const int pool = tsf_voice_count (bank.get());
    const unsigned firstIndex = tsf_next_play_index (bank.get());
    for (int i = 0; i < pool + 2; ++i)
        tsf_channel_note_on (bank.get(), 0, 40 + i, 1.0f);
    EXPECT_EQ (tsf_voice_count (bank.get()), pool);
    EXPECT_EQ (playingVoices (bank.get()), pool);
    // Notes firstIndex and firstIndex + 1 were the oldest. No slot may still carry them, which
    // also shows that newer notes were left alone.
    for (int v = 0; v < pool; ++v)
        EXPECT_GE (tsf_voice_play_index (bank.get(), v), firstIndex + 2);
}

// Keys 60 and 62 share a class on channel 0, so the second ends the first. With the note on
// channel 1 that leaves two voices.
TEST (SoundFontPlayer, ExclusiveClassCutsTheEarlierNote)
{
    auto bank = load (sineBank ({ { exclusiveClass, 1 } }));
    tsf_channel_note_on (bank.get(), 0, 60, 1.0f);
    tsf_channel_note_on (bank.get(), 0, 62, 1.0f);
    tsf_channel_note_on (bank.get(), 1, 64, 1.0f); // other channel: untouched
    // Gives the cut voice 0.05 s to fade out before counting.
    renderFrames (bank.get(), 2205);
    EXPECT_EQ (playingVoices (bank.get()), 2);
}

// A copy holds a second reference to the sample data but has its own voices and channel settings.
TEST (SoundFontPlayer, CopySharesSamplesButNotVoicesOrChannels)
{
    auto original = load (sineBank());
    Bank copy (tsf_copy (original.get()));
    ASSERT_NE (copy.get(), nullptr);
    // The same address proves sharing; equal contents alone would not.
    EXPECT_EQ (copy.get()->data.get(), original.get()->data.get());
    // One reference for each handle and no forgotten extra one, which would keep the samples alive
    // after both close.
    EXPECT_EQ (original.get()->data.use_count(), 2);

    // Twelve semitones of tuning on the copy alone; this is why key 69 is expected at 880 Hz
    // below.
    tsf_channel_set_tuning (copy.get(), 0, 12.0f);
    tsf_channel_note_on (copy.get(), 0, 69, 1.0f);
    EXPECT_EQ (playingVoices (original.get()), 0);
    EXPECT_EQ (tsf_channel_get_tuning (original.get(), 0), 0.0f);

    original.handle.reset(); // the copy keeps the samples alive
    EXPECT_NEAR (cents (frequency (renderFrames (copy.get(), rate / 4), 100), 880.0), 0.0, 2.0);
}

TEST (SoundFontPlayer, ChannelCallsStopAndResetOnlyTheirChannel)
{
    auto bank = load (sineBank());
    tsf_channel_note_on (bank.get(), 0, 60, 1.0f);
    tsf_channel_note_on (bank.get(), 3, 60, 1.0f);
    // Controller 120 silences the channel at once, so the count is checked without rendering in
    // between.
    tsf_channel_midi_control (bank.get(), 3, 120, 0);
    EXPECT_EQ (playingVoices (bank.get()), 1);

    tsf_channel_midi_control (bank.get(), 0, 7, 0); // volume 0 silences the channel
    // The level is read from frame 2000 on, after the gain has had time to settle at zero.
    const auto quiet = renderFrames (bank.get(), 4410);
    EXPECT_LT (peakOf (quiet, 2000, 2000), 1.0e-4f);
    tsf_channel_midi_control (bank.get(), 0, 121, 0); // reset brings full volume back
    // The note was only silent, not ended, so it is heard again without a new note on.
    EXPECT_GT (peakOf (renderFrames (bank.get(), 4410), 2000, 2000), 0.1f);

    tsf_reset (bank.get());
    EXPECT_EQ (playingVoices (bank.get()), 0);
}

// Replaces the envelope of a voice that has just started, then reads its shape from peaks relative
// to the sustain.
TEST (SoundFontPlayer, ReplacedEnvelopeRestartsFromTheAttack)
{
    auto bank = load (sineBank());
    tsf_channel_note_on (bank.get(), 0, 69, 1.0f);
    // The slot a note lands in is not assumed, so every playing voice gets the new envelope.
    for (int v = 0; v < tsf_voice_count (bank.get()); ++v)
        if (tsf_voice_playing (bank.get(), v))
            tsf_voice_set_envelope (bank.get(), v, 0.0f, 0.2f, 0.0f, 0.0f, 0.5f, 0.1f);
    const auto out = renderFrames (bank.get(), rate / 2);
    // The sustain of 0.5 is a plain gain. Dividing by it doubles the readings: a gain of 0.25
    // reads as 0.5 and full gain as 2.
    const float sustain = peakOf (out, (int) (0.3 * rate), 2000);
    EXPECT_NEAR (peakOf (out, (int) (0.048 * rate), 150) / sustain, 0.5f, 0.04f); // a quarter up a 0.2 s attack
    EXPECT_NEAR (peakOf (out, (int) (0.195 * rate), 150) / sustain, 2.0f, 0.08f); // full gain at its end
    EXPECT_NEAR (peakOf (out, (int) (0.21 * rate), 2000) / sustain, 1.0f, 0.02f); // zero decay: straight to sustain
}

// Plays the same note through each layout on a fresh bank and compares frame by frame. Unweaved
// output holds the 1000 left frames and then the 1000 right ones; mono is the average of both.
TEST (SoundFontPlayer, OutputLayoutsCarryTheSameSignal)
{
    const auto play = [] (TSFOutputMode mode, int channels)
    {
        // Panned off centre so the channels differ; with equal channels a left-right swap would go
        // unnoticed.
        auto bank = load (sineBank ({ { pan, -300 } }));
        tsf_set_output (bank.get(), mode, rate, 0.0f);
        tsf_channel_note_on (bank.get(), 0, 69, 1.0f);
        std::vector<float> out ((size_t) (1000 * channels));
        tsf_render_float (bank.get(), out.data(), 1000, 0);
        return out;
    };
    const auto interleaved = play (TSF_STEREO_INTERLEAVED, 2);
    const auto unweaved = play (TSF_STEREO_UNWEAVED, 2);
    const auto mono = play (TSF_MONO, 1);
    for (int f = 0; f < 1000; ++f)
    {
        ASSERT_FLOAT_EQ (unweaved[(size_t) f], interleaved[(size_t) f * 2]);
        ASSERT_FLOAT_EQ (unweaved[(size_t) (1000 + f)], interleaved[(size_t) f * 2 + 1]);
        ASSERT_FLOAT_EQ (mono[(size_t) f], 0.5f * (interleaved[(size_t) f * 2] + interleaved[(size_t) f * 2 + 1]));
    }
}

// Files that must be refused: each is the valid sine bank with one thing broken.
TEST (SoundFontPlayer, CorruptedFilesAreRefused)
{
    const auto valid = sineBank().build();
    // The unbroken file must load first, or the refusals below would prove nothing about the
    // single change made to each.
    ASSERT_NE (Bank (tsf_load_memory (valid.data(), (int) valid.size())).get(), nullptr);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases;
    // Changes bytes of the finished file, for damage the writer would not produce, such as wrong
    // sizes and missing chunks.
    const auto mutated = [&] (const char* what, auto&& change)
    {
        auto file = valid;
        change (file);
        cases.push_back ({ what, file });
    };
    // Changes the description before building, so the chunks are laid out afresh and only the
    // values inside them are wrong.
    const auto fromWriter = [&] (const char* what, auto&& change)
    {
        auto w = sineBank();
        change (w);
        cases.push_back ({ what, w.build() });
    };

    // 11 is one byte short of the 12-byte RIFF header. The last two cuts fall near the end, where
    // only the tail is lost.
    for (size_t cut : { (size_t) 0, (size_t) 4, (size_t) 11, (size_t) 40, valid.size() / 2, valid.size() - 30, valid.size() - 1 })
        mutated ("truncated", [cut] (auto& f) { f.resize (cut); });
    mutated ("not RIFF", [] (auto& f) { f[0] = 'X'; });
    mutated ("not sfbk", [] (auto& f) { f[8] = 'x'; });
    // The RIFF size leaves out the first 8 bytes, so the full file length claims 8 bytes too many.
    mutated ("RIFF size beyond the file", [] (auto& f) { setU32 (f, 4, (uint32_t) f.size()); });
    mutated ("smpl size beyond the file", [] (auto& f) { setU32 (f, findChunk (f, "smpl") + 4, 0x7ffffff0u); });
    // 46 is the size of one sample header, so the size is a whole number of records and only the
    // bound of the list can catch it.
    mutated ("shdr size beyond its list", [] (auto& f) { setU32 (f, findChunk (f, "shdr") + 4, 46 * 100); });
    // A preset header takes 38 bytes.
    mutated ("phdr size not whole records", [] (auto& f) { setU32 (f, findChunk (f, "phdr") + 4, 37); });
    // Overwriting the name keeps all sizes valid, so the chunk is skipped as unknown and then
    // found missing.
    mutated ("pdta missing", [] (auto& f) { std::memcpy (f.data() + findChunk (f, "pdta"), "xxxx", 4); });
    mutated ("smpl missing", [] (auto& f) { std::memcpy (f.data() + findChunk (f, "smpl"), "xxxx", 4); });
    mutated ("igen missing", [] (auto& f) { std::memcpy (f.data() + findChunk (f, "igen"), "xxxx", 4); });
    fromWriter ("sample end beyond the data", [] (Writer& w) { w.sampleHeaders[0].end = 100000; });
    fromWriter ("sample start after its end", [] (Writer& w) { w.sampleHeaders[0].start = 1900; w.sampleHeaders[0].end = 100; });
    fromWriter ("no presets", [] (Writer& w) { w.presets.clear(); });
    fromWriter ("no instruments", [] (Writer& w) { w.instruments.clear(); w.presets[0].zones[0] = { { instrument, 0 } }; });
    fromWriter ("no samples", [] (Writer& w) { w.sampleHeaders.clear(); });
    fromWriter ("no sample data", [] (Writer& w) { w.samples.clear(); w.sampleHeaders.clear(); });
    fromWriter ("instrument index out of range", [] (Writer& w) { w.presets[0].zones[0] = { { instrument, 5 } }; });
    fromWriter ("negative instrument index", [] (Writer& w) { w.presets[0].zones[0] = { { instrument, -1 } }; });
    // The bank has a single sample, so index 1 is the first one out of range.
    fromWriter ("sample index out of range", [] (Writer& w) { w.instruments[0][0].back() = { sampleID, 1 }; });
    // Skips the 8-byte chunk header and the first 38-byte record; offset 24 in the next, closing
    // record is its bag index.
    mutated ("preset bag index beyond the bags", [] (auto& f) { f[findChunk (f, "phdr") + 8 + 38 + 24] = 50; });
    mutated ("bag generator index beyond the generators", [] (auto& f) { f[findChunk (f, "ibag") + 8] = 200; });
    // The same for instruments: their records take 22 bytes and the bag index sits at offset 20.
    mutated ("instrument bag index beyond the bags", [] (auto& f) { f[findChunk (f, "inst") + 8 + 22 + 20] = 60; });
    // Bag records take 4 bytes. The first now starts at generator 2 and the second at 0, which
    // would give the first bag a negative length.
    mutated ("bags going backwards", [] (auto& f) { f[findChunk (f, "ibag") + 8 + 4] = 0; f[findChunk (f, "ibag") + 8] = 2; });
    mutated ("empty pbag", [] (auto& f) { setU32 (f, findChunk (f, "pbag") + 4, 0); });

    for (const auto& c : cases)
    {
        tsf* bank = tsf_load_memory (c.file.data(), (int) c.file.size());
        EXPECT_EQ (bank, nullptr) << c.what;
        // When the refusal works this receives null, so tsf_close has to accept it. A bank that
        // loaded by mistake is still freed.
        tsf_close (bank);
    }
    EXPECT_EQ (tsf_load_memory (nullptr, 100), nullptr);
    EXPECT_EQ (tsf_load_filename ("/nonexistent/bank.sf2"), nullptr);
}

// Odd but readable files load, and playing them stays inside the sample data (checked under ASan).
TEST (SoundFontPlayer, ExtremeGeneratorsPlaySafely)
{
    // Mostly the ends of the 16-bit generator range, grouped so that a set strains one area:
    // sample offsets, tuning, filter, modulation, envelope or root key with attenuation.
    const std::vector<std::vector<G>> zones = {
        { { startAddrsCoarseOffset, 32767 }, { endAddrsOffset, 32767 } },
        { { startAddrsOffset, -32768 }, { endAddrsOffset, -32768 } },
        { { coarseTune, 32767 }, { fineTune, 32767 } },
        { { coarseTune, -32768 }, { scaleTuning, 32767 } },
        { { initialFilterFc, -32768 }, { initialFilterQ, 32767 } },
        { { modLfoToPitch, 32767 }, { vibLfoToPitch, -32768 }, { freqVibLFO, 32767 } },
        { { attackVolEnv, 32767 }, { releaseVolEnv, -32768 }, { sustainVolEnv, -5 } },
        { { sampleModes, 3 }, { overridingRootKey, 300 }, { initialAttenuation, -32768 } },
    };
    for (size_t i = 0; i < zones.size(); ++i)
    {
        auto w = sineBank (zones[i]);
        w.sampleHeaders[0].loopStart = 50000; // loop points outside the sample are pulled inside
        w.sampleHeaders[0].loopEnd = 60000;
        auto bank = load (w);
        ASSERT_NE (bank.get(), nullptr) << i;
        // The lowest key, the root and the highest, so key scaling is pushed both ways.
        for (int key : { 0, 69, 127 })
            tsf_channel_note_on (bank.get(), 0, key, 1.0f);
        tsf_channel_set_pitchwheel (bank.get(), 0, 16383);
        const auto out = renderFrames (bank.get(), 8192);
        // One infinity or NaN in a recursive filter stays in its memory, so checking the output
        // over many frames also exposes a state that broke early.
        for (float s : out)
            ASSERT_TRUE (std::isfinite (s)) << i;
    }
}

namespace
{
// Normalised autocorrelation of the left channel at a fractional lag.
double correlationAt (const std::vector<float>& stereo, int from, int length, double lag)
{
    // A lag of 100.25 compares each frame with a mix of three quarters of the one 100 later and
    // one quarter of the one 101 later.
    const int whole = (int) lag;
    const double t = lag - whole;
    double xy = 0, xx = 0, yy = 0;
    // Reads up to frame from + length + whole, so the caller must have rendered beyond that.
    for (int i = from; i < from + length; ++i)
    {
        const double x = stereo[(size_t) i * 2];
        const double y = (1 - t) * stereo[(size_t) (i + whole) * 2] + t * stereo[(size_t) (i + whole + 1) * 2];
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    // Silence has no correlation and gives 0 instead of a division by zero.
    return xx > 0 && yy > 0 ? xy / std::sqrt (xx * yy) : 0.0;
}

// Returns the first readable path in the listed order, or an empty string when none is there.
std::string installedGeneralMidiBank()
{
    for (const char* path : { "/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/default-GM.sf2" })
        if (std::ifstream (path).good())
            return path;
    return {};
}
} // namespace

// Plays the 88 piano keys one at a time. Autocorrelation is used because a piano tone crosses zero
// several times a period, which would mislead the crossing count.
TEST (SoundFontPlayer, InstalledGeneralMidiPianoPlaysEveryKeyInTune)
{
    const auto path = installedGeneralMidiBank();
    if (path.empty())
        GTEST_SKIP() << "no General MIDI bank installed (scripts/setup-deps.sh installs one)";
    Bank bank (tsf_load_filename (path.c_str()));
    ASSERT_NE (bank.get(), nullptr) << path;
    tsf_set_output (bank.get(), TSF_STEREO_INTERLEAVED, rate, -6.0f);

    for (int key = 21; key <= 108; ++key)
    {
        // Ends the previous key so its tail does not enter this measurement.
        tsf_reset (bank.get());
        tsf_channel_note_on (bank.get(), 0, key, 0.8f);
        const auto out = renderFrames (bank.get(), (int) (0.35 * rate));
        ASSERT_GT (peakOf (out, 0, (int) (0.35 * rate)), 0.01f) << "key " << key;

        // the strongest period within a semitone either side of the expected one
        const double expected = rate / (440.0 * std::pow (2.0, (key - 69) / 12.0));
        // Starts after the hammer onset. The lowest key has a period near 1604 frames, so even its
        // longest lag stays well within the 15435 frames rendered.
        const int from = (int) (0.05 * rate), length = 4096;
        double bestLag = expected, best = -1;
        // Six percent either way is about a semitone, and a step of 0.1% is about 1.7 cents, fine
        // enough for the 20 cent limit.
        for (double lag = expected * 0.94; lag <= expected * 1.06; lag += expected * 0.001)
            if (const double r = correlationAt (out, from, length, lag); r > best)
            {
                best = r;
                bestLag = lag;
            }
        EXPECT_GT (best, 0.6) << "key " << key;
        EXPECT_NEAR (1200.0 * std::log2 (bestLag / expected), 0.0, 20.0) << "key " << key;
        // and not an octave up: half the period must not repeat as well
        EXPECT_LT (correlationAt (out, from, length, expected / 2), best - 0.2) << "key " << key;
    }
}

namespace
{
// RMS of the left channel over [from, from + frames), in dB.
double levelDb (const std::vector<float>& stereo, int from, int frames)
{
    double sum = 0;
    for (int f = from; f < from + frames; ++f)
        sum += (double) stereo[(size_t) f * 2] * stereo[(size_t) f * 2];
    // The small constant keeps silence finite, at -300 dB.
    return 10.0 * std::log10 (sum / frames + 1e-30);
}

// Loads a fresh bank per call, so levels can be compared without earlier notes or controllers. A
// negative volumeController leaves the channel at its starting volume. The first 2000 frames are
// left out of the measurement.
double noteLevel (const Writer& w, int key, float velocity, int volumeController = -1)
{
    auto bank = load (w);
    if (volumeController >= 0)
        tsf_channel_midi_control (bank.get(), 0, 7, volumeController);
    tsf_channel_note_on (bank.get(), 0, key, velocity);
    return levelDb (renderFrames (bank.get(), 8000), 2000, 6000);
}

// Amplitude of one frequency in the left channel (a single-bin Fourier sum over whole periods).
double amplitudeAt (const std::vector<float>& stereo, int from, int frames, double hz)
{
    double re = 0, im = 0;
    for (int f = from; f < from + frames; ++f)
    {
        const double phase = 2.0 * M_PI * hz * f / rate;
        re += stereo[(size_t) f * 2] * std::cos (phase);
        im += stereo[(size_t) f * 2] * std::sin (phase);
    }
    // A sine of amplitude A sums to A * frames / 2 in its own bin, so this factor gives A back.
    return 2.0 * std::sqrt (re * re + im * im) / frames;
}

// One looped sample of a 440 Hz tone with partials 1..count at 1/n, the n-th stretched by
// stretch * n^2 (a piano's stiff strings); 100 frames a period at 44 kHz for the fundamental.
Writer partialsBank (int count, double stretch, std::vector<G> instrumentGens = {})
{
    Writer w;
    // One second of sound. Unstretched partials complete whole cycles in it, so looping the full
    // length joins smoothly; stretched ones do not in general, and their test plays unlooped.
    const uint32_t length = 44000;
    for (uint32_t i = 0; i < length; ++i)
    {
        double x = 0;
        for (int n = 1; n <= count; ++n)
            x += std::sin (2.0 * M_PI * 440.0 * n * (1.0 + stretch * n * n) * i / 44000.0) / n;
        // Twelve partials at 1/n add up to at most about 3.1, so the peak stays under 28000 and
        // fits 16 bits.
        w.samples.push_back ((int16_t) std::lround (9000.0 * x));
    }
    // The format asks for at least 46 zero samples after each sample; they lie beyond the end
    // given in the header.
    w.samples.insert (w.samples.end(), 46, 0);
    w.sampleHeaders.push_back ({ 0, length, 0, length, 44000, 69 });
    // The sample index must close its zone, so it is added after the caller's generators.
    instrumentGens.push_back ({ sampleID, 0 });
    w.instruments.push_back ({ instrumentGens });
    w.presets.push_back ({ 0, 0, { { { instrument, 0 } } } });
    return w;
}
} // namespace

// The bank's attenuation counts 0.4 of its value (preset and instrument levels added first), so
// zones keep the balance reference players give them; velocity follows the 96 dB concave curve.
TEST (SoundFontLevel, ZonesAttenuateAsReferencePlayersDo)
{
    Writer w;
    w.addSine (440.0, 44000, 2000, 500, 1500, 69);
    w.instruments.push_back ({ { range (keyRange, 0, 60), { sampleModes, 1 }, { sampleID, 0 } },
                               { range (keyRange, 61, 127), { initialAttenuation, 200 }, { sampleModes, 1 }, { sampleID, 0 } } });
    // The first preset zone names no instrument and is therefore global. The second sets its own
    // attenuation, which replaces the global 100 and is not added to it.
    w.presets.push_back ({ 0, 0, { { { initialAttenuation, 100 } }, { { initialAttenuation, 50 }, { instrument, 0 } } } });
    const double low = noteLevel (w, 60, 1.0f), high = noteLevel (w, 61, 1.0f);
    // 200 is 20 dB, of which 0.4 counts: 8 dB. The preset's share applies to both keys and cancels
    // in the difference.
    EXPECT_NEAR (high - low, -0.4 * 20.0, 0.1); // the instrument zone's 20 dB
    auto plain = sineBank();
    EXPECT_NEAR (noteLevel (plain, 60, 1.0f) - low, 0.4 * 5.0, 0.1); // the preset zone's 5 dB (its global one overridden)

    // The curve is the square of the velocity: 64 of 127 lies about 11.9 dB below full.
    for (const int velocity : { 100, 64, 30, 10 })
        EXPECT_NEAR (noteLevel (plain, 69, velocity / 127.0f) - noteLevel (plain, 69, 1.0f), 40.0 * std::log10 (velocity / 127.0), 0.1)
            << "velocity " << velocity;
}

// A channel starts at General MIDI's volume 100, and a controller reset returns it there.
TEST (SoundFontLevel, ChannelVolumeStartsAtOneHundred)
{
    const auto plain = sineBank();
    const double initial = noteLevel (plain, 69, 1.0f);
    EXPECT_NEAR (noteLevel (plain, 69, 1.0f, 100), initial, 0.01);
    // Volume is squared as well, so going from 100 to 127 adds about 4.15 dB.
    EXPECT_NEAR (noteLevel (plain, 69, 1.0f, 127) - initial, 40.0 * std::log10 (127.0 / 100.0), 0.05);

    auto bank = load (plain);
    tsf_channel_midi_control (bank.get(), 0, 7, 127);
    // Without a return to 100 here, the level below would come out about 4 dB too high.
    tsf_channel_midi_control (bank.get(), 0, 121, 0);
    tsf_channel_note_on (bank.get(), 0, 69, 1.0f);
    EXPECT_NEAR (levelDb (renderFrames (bank.get(), 8000), 2000, 6000), initial, 0.01);
}

// Velocity changes the level only: a soft note has the brightness of a loud one, whatever the
// zone's filter. (With the default velocity-to-cutoff modulator the fourth partial of this zone
// lost about 15 dB at velocity 10.)
TEST (SoundFontLevel, SoftNotesKeepTheirBrightness)
{
    // A cutoff of 10000 cents is about 2640 Hz, so the two partials tested, 1760 and 3520 Hz, lie
    // on either side of it. A cutoff that moved with velocity would change at least the upper one.
    const auto w = partialsBank (8, 0.0, { { sampleModes, 1 }, { initialFilterFc, 10000 } });
    const auto partialRatioDb = [&] (float velocity, double partialHz)
    {
        auto bank = load (w);
        tsf_channel_note_on (bank.get(), 0, 69, velocity);
        const auto out = renderFrames (bank.get(), 12000);
        // Relative to the fundamental, so the lower level of a soft note cancels and only the
        // change in tone colour remains.
        return 20.0 * std::log10 (amplitudeAt (out, 4000, 8000, partialHz) / amplitudeAt (out, 4000, 8000, 440.0));
    };
    for (const double partial : { 1760.0, 3520.0 })
        EXPECT_NEAR (partialRatioDb (10 / 127.0f, partial), partialRatioDb (1.0f, partial), 0.2) << partial << " Hz";
}

// Tuning generators: preset offsets (local over global) add to instrument values, sample
// pitch correction and root-key overrides apply, preset-level root keys are ignored, scale
// tuning scales the key distance and the pitch correction. Each case matches the reference
// player on the same bank.
TEST (SoundFontPlayer, TuningFieldsCombineAsTheReferencePlayerDoes)
{
    struct Case
    {
        std::vector<G> instrumentGens, presetGlobal, presetZone;
        int8_t correction;
        double cents; // at key 76 against 659.26 Hz
    };
    // In the second case the zone's fine tune 5 replaces the global -20 while the global coarse
    // tune stays: 100 + 200 + 5 = 305. In the sixth the scales add to 75, so seven keys give 525
    // cents, 175 short of 700. In the last, four keys at 80 give 320, which is 380 short; with -3
    // and 0.8 of -37 this comes to about -413.
    const Case cases[] = {
        { { { fineTune, 13 } }, {}, { { fineTune, 7 } }, 0, 20.0 },
        { { { coarseTune, 1 } }, { { coarseTune, 2 }, { fineTune, -20 } }, { { fineTune, 5 } }, 0, 305.0 },
        { {}, {}, {}, -37, -37.0 },
        { { { overridingRootKey, 67 } }, {}, {}, -37, 163.0 },
        { {}, {}, { { overridingRootKey, 60 } }, 0, 0.0 },
        { { { scaleTuning, 50 } }, {}, { { scaleTuning, 25 } }, 0, -175.0 },
        { { { overridingRootKey, 72 }, { scaleTuning, 80 } }, {}, { { fineTune, -3 } }, -37, -413.0 }, // correction scaled too
    };
    for (const auto& c : cases)
    {
        auto w = sineBank (c.instrumentGens);
        w.sampleHeaders[0].correction = c.correction;
        // The preset is rebuilt from scratch, since a global zone only counts as such when it
        // comes first.
        w.presets[0].zones.clear();
        if (! c.presetGlobal.empty())
            w.presets[0].zones.push_back (c.presetGlobal);
        auto zone = c.presetZone;
        // Added last, because the instrument index closes a preset zone.
        zone.push_back ({ instrument, 0 });
        w.presets[0].zones.push_back (zone);
        auto bank = load (w);
        tsf_channel_note_on (bank.get(), 0, 76, 1.0f);
        EXPECT_NEAR (cents (frequency (renderFrames (bank.get(), rate / 2), 2000), 659.2551 * std::pow (2.0, c.cents / 1200.0)), 0.0, 1.0)
            << "expected " << c.cents << " cents";
    }
}

// A piano's partials are stretched, so a pitch read from the waveform (autocorrelation, as
// tuners and listeners do) depends on its brightness. Darkening soft notes made the large
// General MIDI piano read 2-3 cents flat of the reference; soft and loud notes now read alike.
TEST (SoundFontPlayer, StretchedToneReadsTheSamePitchAtAnyVelocity)
{
    // The stretch puts the twelfth partial nearly 6% sharp, so losing high partials would visibly
    // move the reading. The sample plays once, and its 44000 frames outlast the 16000 rendered.
    const auto w = partialsBank (12, 0.0004, { { sampleModes, 0 }, { initialFilterFc, 12600 } });
    const auto pitchCents = [&] (float velocity)
    {
        auto bank = load (w);
        tsf_channel_note_on (bank.get(), 0, 69, velocity);
        const auto out = renderFrames (bank.get(), 16000);
        const double expected = rate / 440.0;
        double bestLag = expected, best = -1;
        // Three percent either way is about half a semitone. The step is about 0.035 cents, well
        // below the 0.2 cents allowed.
        for (double lag = expected * 0.97; lag <= expected * 1.03; lag += expected * 0.00002)
            if (const double r = correlationAt (out, 2000, 8192, lag); r > best)
            {
                best = r;
                bestLag = lag;
            }
        // A shorter period is a higher pitch, so the expected lag goes on top to make sharp
        // positive.
        return 1200.0 * std::log2 (expected / bestLag);
    };
    // The stretched partials pull the reading away from 440 Hz, so soft notes are compared with
    // the loud one and not with zero.
    const double loud = pitchCents (1.0f);
    for (const int velocity : { 80, 40, 10 })
        EXPECT_NEAR (pitchCents (velocity / 127.0f), loud, 0.2) << "velocity " << velocity;
}
