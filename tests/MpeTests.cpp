#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "SoundFontWriter.h"
#include "core/MpeZones.h"
#include "core/SoundLayer.h"
#include "engine/SoundFont.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480;
constexpr int window = 16384;

struct Event
{
    int sample;
    juce::MidiMessage message;
};

juce::MidiMessage controller (int channel, int number, int value) { return juce::MidiMessage::controllerEvent (channel, number, value); }

// RPN `number` on `channel` set to `value` (coarse), as controllers send it.
std::vector<Event> rpn (int sample, int channel, int number, int value)
{
    return { { sample, controller (channel, 101, 0) }, { sample, controller (channel, 100, number) },
             { sample, controller (channel, 6, value) } };
}

void append (std::vector<Event>& to, const std::vector<Event>& more) { to.insert (to.end(), more.begin(), more.end()); }

// A plain sine from the Analog engine, at concert pitch, without detune or motion.
LayerSettings sineSettings (int playMode = 0)
{
    LayerSettings s;
    s.voice.engine = s.play.engine = 0;
    s.voice.wave = s.play.wave = 0;
    s.voice.detune = 0;
    s.voice.motion = 0;
    s.voice.attack = 0.005f;
    s.voice.sustain = 1.0f;
    s.voice.release = 0.05f;
    s.voice.octave = s.play.octave = s.bank.octave = 0;
    s.play.playMode = (float) playMode;
    return s;
}

// Renders `events` through a fresh layer in blocks; `zones` (if any) reads each block first, as
// the processor does.
// `beforeBlock` (if any) is called with each block's first sample, before the zones read it.
juce::AudioBuffer<float> render (const LayerSettings& settings, const std::vector<Event>& events, int numSamples,
                                 MpeZones* zones, tsf* bank = nullptr, bool carryRotations = true,
                                 const std::function<void (int)>& beforeBlock = {})
{
    SoundLayer layer;
    layer.voiceContext.carryRotations = carryRotations;
    if (bank != nullptr)
        layer.receiveBanks ({ bank, bank, bank, bank }, true);
    layer.setSettings (settings);
    layer.prepare (rate);
    layer.followMpe (zones);
    juce::AudioBuffer<float> out (2, numSamples), block (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = juce::jmin (blockSize, numSamples - start);
        block.setSize (2, n, false, false, true);
        block.clear();
        midi.clear();
        for (const auto& e : events)
            if (e.sample >= start && e.sample < start + n)
                midi.addEvent (e.message, e.sample - start);
        if (beforeBlock)
            beforeBlock (start);
        if (zones != nullptr)
            zones->process (midi);
        layer.render (block, midi, 0, true);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, start, block, c, 0, n);
    }
    return out;
}

// Magnitude of a Hann-windowed stretch of the left channel at `frequency` (Goertzel).
double magnitudeAt (const juce::AudioBuffer<float>& audio, int from, double frequency)
{
    static const std::vector<double> hann = []
    {
        std::vector<double> w ((size_t) window);
        for (int n = 0; n < window; ++n)
            w[(size_t) n] = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * n / (window - 1));
        return w;
    }();
    const double w = juce::MathConstants<double>::twoPi * frequency / rate;
    const double k = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    const auto* x = audio.getReadPointer (0, from);
    for (int n = 0; n < window; ++n)
    {
        const double s = hann[(size_t) n] * x[n] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return std::sqrt (std::max (0.0, s1 * s1 + s2 * s2 - k * s1 * s2));
}

// The strongest frequency between `low` and `high` Hz, from a window starting at `from`.
double pitchIn (const juce::AudioBuffer<float>& audio, int from, double low, double high)
{
    double best = low, bestMagnitude = -1.0;
    for (double f = low; f <= high; f += 0.5)
        if (const double m = magnitudeAt (audio, from, f); m > bestMagnitude)
            bestMagnitude = m, best = f;
    double a = best - 0.5, b = best + 0.5;
    for (int i = 0; i < 40; ++i)
    {
        const double m1 = a + (b - a) / 3.0, m2 = b - (b - a) / 3.0;
        if (magnitudeAt (audio, from, m1) < magnitudeAt (audio, from, m2))
            a = m1;
        else
            b = m2;
    }
    return 0.5 * (a + b);
}

double cents (double measured, double expected) { return 1200.0 * std::log2 (measured / expected); }
double hertz (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }

// How far the strongest pitch within two semitones of `note` is from it, in cents; a pitch
// outside that reads as the band's edge, 200 cents off.
double centsFrom (const juce::AudioBuffer<float>& audio, int from, double note)
{
    return cents (pitchIn (audio, from, hertz (note - 2.0), hertz (note + 2.0)), hertz (note));
}
double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

// What the user's switch sets up: a lower zone of 15 member channels.
struct LowerZone : MpeZones
{
    LowerZone() { setSwitchedOn (true); }
};
} // namespace

TEST (MpeZones, ConfigurationMessagesSetUpShrinkAndTearDownZones)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<int>> messages; // { channel, rpn, value } or { channel, rpn, coarse, fine }
        int lowerMembers, upperMembers;
        float lowerNoteRange, lowerMasterRange;
    };
    const Case cases[] = {
        { "lower zone", { { 1, 6, 7 } }, 7, 0, 48.0f, 2.0f },
        { "upper zone", { { 16, 6, 5 } }, 0, 5, 48.0f, 2.0f },
        { "both side by side", { { 1, 6, 7 }, { 16, 6, 7 } }, 7, 7, 48.0f, 2.0f },
        { "a new zone shrinks the older one", { { 16, 6, 10 }, { 1, 6, 8 } }, 8, 6, 48.0f, 2.0f },
        { "fifteen members leave no room", { { 16, 6, 3 }, { 1, 6, 15 } }, 15, 0, 48.0f, 2.0f },
        { "torn down", { { 1, 6, 7 }, { 1, 6, 0 } }, 0, 0, 48.0f, 2.0f },
        { "only channels 1 and 16 are masters", { { 2, 6, 7 }, { 9, 6, 3 } }, 0, 0, 48.0f, 2.0f },
        { "member count past 15 is 15", { { 1, 6, 127 } }, 15, 0, 48.0f, 2.0f },
        { "ranges: member channel per note, master zone-wide", { { 1, 6, 15 }, { 4, 0, 24 }, { 1, 0, 12, 50 } }, 15, 0, 24.0f, 12.5f },
        { "a new configuration restores the default ranges", { { 1, 6, 15 }, { 4, 0, 24 }, { 1, 6, 15 } }, 15, 0, 48.0f, 2.0f },
        { "a range outside any zone is ignored", { { 1, 6, 3 }, { 9, 0, 24 } }, 3, 0, 48.0f, 2.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MpeZones zones;
        juce::MidiBuffer midi;
        for (const auto& m : c.messages)
        {
            for (const auto& e : rpn (0, m[0], m[1], m[2]))
                midi.addEvent (e.message, 0);
            if (m.size() > 3)
                midi.addEvent (controller (m[0], 38, m[3]), 0);
        }
        zones.process (midi);
        EXPECT_EQ (zones.zone (MpeZones::lower).members, c.lowerMembers);
        EXPECT_EQ (zones.zone (MpeZones::upper).members, c.upperMembers);
        EXPECT_FLOAT_EQ (zones.zone (MpeZones::lower).noteRange, c.lowerNoteRange);
        EXPECT_FLOAT_EQ (zones.zone (MpeZones::lower).masterRange, c.lowerMasterRange);
        EXPECT_EQ (zones.active(), c.lowerMembers + c.upperMembers > 0);
    }
}

TEST (MpeZones, TheSwitchStandsForALowerZoneOfFifteen)
{
    MpeZones zones;
    zones.process ({});
    EXPECT_FALSE (zones.active());

    zones.setSwitchedOn (true);
    zones.process ({});
    EXPECT_EQ (zones.zone (MpeZones::lower).members, 15);
    EXPECT_EQ (zones.zoneOf (0), MpeZones::lower);
    EXPECT_TRUE (zones.isMaster (0));
    EXPECT_EQ (zones.zoneOf (15), MpeZones::lower);
    EXPECT_FALSE (zones.isMaster (15));

    zones.setSwitchedOn (false);
    zones.process ({});
    EXPECT_FALSE (zones.active());
    EXPECT_EQ (zones.zoneOf (3), -1);
}

// Two notes far apart on their own channels: each one's bend moves that note alone, by its
// zone's per-note range, and the master channel's bend moves both by the zone-wide range.
TEST (Mpe, ANoteBentOnItsOwnChannelMovesAlone)
{
    const int bentWheel = 9387; // 1195 / 8192 of the +48 semitone range
    const double noteBend = 1195.0 / 8192.0 * 48.0;
    const int late = 36000, later = 60000;
    std::vector<Event> events { { 0, juce::MidiMessage::noteOn (2, 45, 0.8f) },
                                { 0, juce::MidiMessage::noteOn (3, 84, 0.8f) },
                                { 2000, juce::MidiMessage::pitchWheel (2, bentWheel) },
                                { late, juce::MidiMessage::pitchWheel (1, 8192 + 4096) } }; // +1 of the master's 2

    for (const bool onBank : { false, true })
    {
        SCOPED_TRACE (onBank ? "bank player" : "synthesis voice");
        LowerZone zones;
        auto settings = sineSettings();
        tsf* bank = nullptr;
        std::vector<uint8_t> bytes;
        if (onBank)
        {
            bytes = sf2test::sineBank().build();
            bank = tsf_load_memory (bytes.data(), (int) bytes.size());
            ASSERT_NE (bank, nullptr);
            settings.play.engine = settings.voice.engine = 8;
            settings.bank.cut = 18000.0f;
        }
        const auto out = render (settings, events, later + window, &zones, bank);
        if (bank != nullptr)
            tsf_close (bank);

        EXPECT_LT (std::abs (centsFrom (out, 12000, 45 + noteBend)), 1.0);
        EXPECT_LT (std::abs (centsFrom (out, 12000, 84)), 1.0);
        EXPECT_LT (std::abs (centsFrom (out, later, 46 + noteBend)), 1.0);
        EXPECT_LT (std::abs (centsFrom (out, later, 85)), 1.0);
    }
}

// Mono and Legato play one voice: the newest held note's bend drives it; an older note's
// bend waits until that note is the newest again.
TEST (Mpe, TheNewestNotesExpressionDrivesTheMonoVoice)
{
    for (const int mode : { 1, 2 })
    {
        SCOPED_TRACE (mode == 1 ? "mono" : "legato");
        LowerZone zones;
        const std::vector<Event> events { { 0, juce::MidiMessage::noteOn (2, 57, 0.8f) },
                                          { 100, juce::MidiMessage::pitchWheel (2, 8192 + 2048) }, // +12
                                          { 20000, juce::MidiMessage::noteOn (3, 60, 0.8f) },
                                          { 40000, juce::MidiMessage::pitchWheel (2, 8192 - 2048) }, // older note: waits
                                          { 60000, juce::MidiMessage::pitchWheel (3, 8192 + 512) }, // +3
                                          { 80000, juce::MidiMessage::noteOff (3, 60) } };
        const auto out = render (sineSettings (mode), events, 100000 + window, &zones);
        EXPECT_LT (std::abs (centsFrom (out, 2000, 69)), 1.0);
        EXPECT_LT (std::abs (centsFrom (out, 22000, 60)), 1.0);
        EXPECT_LT (std::abs (centsFrom (out, 42000, 60)), 1.0);
        EXPECT_LT (std::abs (centsFrom (out, 62000, 63)), 1.0);
        EXPECT_LT (std::abs (centsFrom (out, 82000, 45)), 1.0); // back to the first note, bent -12
    }
}

// Pressure and slide shape the note on their channel; the other note sounds as before, sample
// for sample.
TEST (Mpe, PressureAndSlideMoveOnlyTheirNote)
{
    struct Case
    {
        const char* name;
        juce::MidiMessage message;
        double harmonic; // of the moved note, where the change shows
        double minimumChangeDb;
    };
    const Case cases[] = {
        { "pressure", juce::MidiMessage::channelPressureChange (2, 127), 1.0, 2.0 },
        { "slide up", controller (2, 74, 127), 3.0, 2.0 },
        { "slide down", controller (2, 74, 0), 3.0, 2.0 },
    };

    auto settings = sineSettings();
    settings.voice.wave = settings.play.wave = 1; // saw: harmonics for the filter to move
    settings.voice.cut = 400.0f;
    const std::vector<Event> notes { { 0, juce::MidiMessage::noteOn (2, 45, 0.8f) }, { 0, juce::MidiMessage::noteOn (3, 81, 0.8f) } };
    const int from = 12000, length = from + window;
    LowerZone restZones;
    const auto rest = render (settings, notes, length, &restZones);

    // The other note alone, for comparing sample by sample.
    LowerZone aloneZones;
    const auto otherAlone = render (settings, { notes[1] }, length, &aloneZones);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LowerZone zones;
        auto events = notes;
        events.push_back ({ 10, c.message });
        const auto moved = render (settings, events, length, &zones);

        const double f = hertz (45) * c.harmonic;
        EXPECT_GT (std::abs (decibels (magnitudeAt (moved, from, f) / magnitudeAt (rest, from, f))), c.minimumChangeDb);

        // Taking the moved note away leaves the other note exactly as it sounds alone.
        LowerZone movedZones;
        const auto movedAlone = render (settings, { notes[0], { 10, c.message } }, length, &movedZones);
        double largest = 0.0;
        for (int n = 0; n < length; ++n)
            largest = std::max (largest, (double) std::abs (moved.getSample (0, n) - movedAlone.getSample (0, n) - otherAlone.getSample (0, n)));
        EXPECT_LT (largest, 1.0e-5);
    }
}

// RPN 6 sets a zone up: a member channel's bend then reaches 48 semitones. Torn down again,
// the same bend is a plain wheel's 2 semitones.
TEST (Mpe, AZoneSetUpByTheConfigurationMessageAndTornDownAgain)
{
    MpeZones zones; // the switch stays off
    std::vector<Event> events;
    append (events, rpn (0, 1, 6, 15));
    events.push_back ({ 10, juce::MidiMessage::noteOn (2, 57, 0.8f) });
    events.push_back ({ 20, juce::MidiMessage::pitchWheel (2, 8192 + 512) }); // 3 semitones of 48
    events.push_back ({ 30000, juce::MidiMessage::noteOff (2, 57) });
    append (events, rpn (40000, 1, 6, 0));
    events.push_back ({ 40010, juce::MidiMessage::noteOn (2, 57, 0.8f) });
    events.push_back ({ 40020, juce::MidiMessage::pitchWheel (2, 8192 + 4096) }); // 1 semitone of 2
    const auto out = render (sineSettings(), events, 44000 + window, &zones);

    EXPECT_LT (std::abs (centsFrom (out, 4000, 60)), 1.0);
    EXPECT_LT (std::abs (centsFrom (out, 44000, 58)), 1.0);
    EXPECT_FALSE (zones.active());
}

// A zone torn down while a note is held, by the configuration message or the switch: the note
// leaves its per-note bend at once for its channel's plain bend, the one a note started there
// now gets (here +1 semitone, sent before the zone existed).
TEST (Mpe, ANoteHeldWhenTheZoneIsTornDownReturnsToItsChannelsPlainBend)
{
    constexpr int zoneFrom = blockSize, tornDown = 50 * blockSize;
    for (const bool bySwitch : { false, true })
    {
        SCOPED_TRACE (bySwitch ? "the switch off" : "RPN 6 with no members");
        MpeZones zones;
        std::vector<Event> events { { 0, juce::MidiMessage::pitchWheel (2, 8192 + 4096) } }; // plain: +1 of 2
        if (! bySwitch)
            append (events, rpn (zoneFrom, 1, 6, 15));
        events.push_back ({ zoneFrom + 10, juce::MidiMessage::noteOn (2, 57, 0.8f) });
        events.push_back ({ zoneFrom + 20, juce::MidiMessage::pitchWheel (2, 8192 + 512) }); // +3 of 48
        if (! bySwitch)
            append (events, rpn (tornDown, 1, 6, 0));
        events.push_back ({ tornDown + 10, juce::MidiMessage::noteOn (2, 84, 0.8f) });
        const auto flip = [&] (int start)
        {
            if (bySwitch && (start == zoneFrom || start == tornDown))
                zones.setSwitchedOn (start == zoneFrom);
        };
        const auto out = render (sineSettings(), events, tornDown + 4000 + window, &zones, nullptr, true, flip);

        EXPECT_LT (std::abs (centsFrom (out, 4000, 60)), 1.0) << "bent by its zone";
        EXPECT_FALSE (zones.active());
        EXPECT_LT (std::abs (centsFrom (out, tornDown + 4000, 58)), 1.0) << "the held note";
        EXPECT_LT (std::abs (centsFrom (out, tornDown + 4000, 85)), 1.0) << "a new note on its channel";
    }
}

// Without zones a layer plays MIDI as it did before MPE existed: per-channel bends, pressure,
// slide and range messages included, in every play mode and on both paths.
TEST (Mpe, APlainKeyboardStreamIsBitIdenticalWithMpeOff)
{
    std::vector<Event> events;
    for (int i = 0; i < 6; ++i)
    {
        const int channel = 1 + i % 3;
        events.push_back ({ i * 3000, juce::MidiMessage::noteOn (channel, 48 + i * 5, 0.7f) });
        events.push_back ({ i * 3000 + 700, juce::MidiMessage::pitchWheel (channel, 4000 + i * 1500) });
        events.push_back ({ i * 3000 + 900, juce::MidiMessage::channelPressureChange (channel, 90) });
        events.push_back ({ i * 3000 + 1100, controller (channel, 74, 20 * i) });
        events.push_back ({ i * 3000 + 2500, juce::MidiMessage::noteOff (channel, 48 + (i + 3) % 6 * 5) });
    }
    append (events, rpn (5000, 2, 0, 24));
    events.push_back ({ 6000, controller (1, 64, 127) });
    events.push_back ({ 16000, controller (1, 64, 0) });

    const auto bytes = sf2test::sineBank().build();
    tsf* bank = tsf_load_memory (bytes.data(), (int) bytes.size());
    ASSERT_NE (bank, nullptr);
    for (const int engine : { 0, 1, 3, 4, 6, 8 })
        for (const int mode : { 0, 1, 2 })
        {
            SCOPED_TRACE ("engine " + std::to_string (engine) + " mode " + std::to_string (mode));
            auto settings = sineSettings (mode);
            settings.voice.engine = settings.play.engine = (float) engine;
            settings.voice.wave = settings.play.wave = 1;
            settings.voice.detune = 9;
            MpeZones off;
            const auto followed = render (settings, events, 24000, &off, bank);
            const auto plain = render (settings, events, 24000, nullptr, bank);
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ (std::memcmp (followed.getReadPointer (c), plain.getReadPointer (c), 24000 * sizeof (float)), 0);
        }
    tsf_close (bank);
}

// A controller moves some note's expression every few milliseconds, so the layer renders a
// block in many short calls. Sines carry their rotation from call to call instead of starting
// it again from the phase; that must sound as the fresh start does.
TEST (Mpe, ExpressionMovingEveryFewSamplesSoundsAsRotationsStartedAfreshDo)
{
    for (const int detune : { 0, 9 })
    {
        SCOPED_TRACE ("detune " + std::to_string (detune));
        auto settings = sineSettings();
        settings.voice.detune = (float) detune;
        std::vector<Event> events;
        for (int i = 0; i < 8; ++i)
            events.push_back ({ 7 * i, juce::MidiMessage::noteOn (2 + i, 40 + 5 * i, 0.7f) });
        for (int step = 1; step < 24000 / 64; ++step)
        {
            const int channel = 2 + step % 8, wiggle = (step / 8) % 64;
            events.push_back ({ step * 64 + step % 5, juce::MidiMessage::pitchWheel (channel, 8192 + (wiggle - 32) * 40) });
            events.push_back ({ step * 64 + step % 5, juce::MidiMessage::channelPressureChange (channel, 40 + wiggle) });
        }
        events.push_back ({ 20000, juce::MidiMessage::noteOff (3, 45) });

        LowerZone carried, fresh;
        const auto a = render (settings, events, 24000, &carried);
        const auto b = render (settings, events, 24000, &fresh, nullptr, false);
        float largest = 0.0f, difference = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 24000; ++i)
            {
                largest = std::max (largest, std::abs (b.getSample (c, i)));
                difference = std::max (difference, std::abs (a.getSample (c, i) - b.getSample (c, i)));
            }
        EXPECT_GT (largest, 0.05f);
        EXPECT_LT (difference, 1.0e-5f) << "-100 dBFS";
    }
}

// Expression takes effect on the control grid (128 samples at 48 kHz, counted from the start
// of the block), at or before its sample; a note still starts on its own sample.
TEST (Mpe, ExpressionLandsOnTheControlGrid)
{
    const auto withBendAt = [] (int sample)
    {
        std::vector<Event> events { { 37, juce::MidiMessage::noteOn (2, 60, 0.7f) },
                                    { sample, juce::MidiMessage::pitchWheel (2, 12000) } };
        LowerZone zone;
        return render (sineSettings(), events, 4096, &zone);
    };
    const auto same = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        return std::memcmp (a.getReadPointer (0), b.getReadPointer (0), (size_t) a.getNumSamples() * sizeof (float)) == 0;
    };
    // The block from 960 has grid points at 960, 1088, 1216 and 1344.
    const auto onGrid = withBendAt (1088);
    EXPECT_TRUE (same (withBendAt (1100), onGrid)) << "between grid points: at the one before";
    EXPECT_TRUE (same (withBendAt (1215), onGrid));
    EXPECT_FALSE (same (withBendAt (1216), onGrid)) << "the next grid point";
    EXPECT_FALSE (same (withBendAt (1087), onGrid)) << "the grid point before";

    // The note's own start is not moved: a note at 37 differs from one at 0.
    LowerZone zone;
    const auto early = render (sineSettings(), { { 0, juce::MidiMessage::noteOn (2, 60, 0.7f) } }, 4096, &zone);
    LowerZone other;
    const auto late = render (sineSettings(), { { 37, juce::MidiMessage::noteOn (2, 60, 0.7f) } }, 4096, &other);
    EXPECT_EQ (early.getSample (0, 20) != 0.0f, true);
    EXPECT_EQ (late.getSample (0, 20), 0.0f);
}
