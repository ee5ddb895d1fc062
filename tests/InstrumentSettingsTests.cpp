/*
 * Checks how raw parameter values are gathered into the settings structs the engine reads.
 * DistinctValues plays the part of the live parameters: an array of atomics, with a
 * ParameterValues table of pointers to them, which is what the read functions take. The first test
 * gives each parameter a different number, so a field's value tells which parameter it came from.
 * The second writes chosen values through the same storage and checks how the arpeggiator's
 * settings convert them.
 */
#include "settings/InstrumentSettings.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Every parameter holds a value of its own (its index plus a fraction), so a settings field
// filled from the wrong parameter shows.
struct DistinctValues
{
    DistinctValues()
    {
        for (size_t i = 0; i < storage.size(); ++i)
        {
            // The pointers lead into this same object, so a later store to storage is seen by the
            // next read. The atomics also keep the struct from being copied, which would leave the
            // copy's pointers on the original.
            storage[i].store (distinct ((Param) i));
            values[i] = &storage[i];
        }
    }

    // Parameter 0 gives 0.25 and parameter 7 gives 7.25. The fraction keeps even the first one
    // apart from a field left at zero, and shows when a value was cut to a whole number; floats
    // hold quarters exactly, so EXPECT_EQ is enough.
    static float distinct (Param p) { return (float) (int) p + 0.25f; }

    std::array<std::atomic<float>, (size_t) paramCount> storage;
    ParameterValues values {};
};
} // namespace

TEST (InstrumentSettings, EachFieldComesFromItsParameter)
{
    const DistinctValues source;
    const auto layer = readLayerSettings (source.values);
    const auto& v = layer.voice;
    const auto& p = layer.play;
    const auto& b = layer.bank;

    // Several parameters feed more than one struct: the wave goes to voice, play and bank alike,
    // and each copy is checked by itself. The names do not always agree, as with motion, which
    // comes from Param::lfo.
    const struct
    {
        const char* field;
        float value;
        Param from;
    } fields[] = {
        { "voice.engine", v.engine, Param::engine },          { "voice.wave", v.wave, Param::wave },
        { "voice.cut", v.cut, Param::cut },                   { "voice.attack", v.attack, Param::attack },
        { "voice.decay", v.decay, Param::decay },             { "voice.sustain", v.sustain, Param::sustain },
        { "voice.release", v.release, Param::release },       { "voice.detune", v.detune, Param::detune },
        { "voice.motion", v.motion, Param::lfo },             { "voice.tone", v.tone, Param::tone },
        { "voice.width", v.width, Param::width },             { "voice.octave", v.octave, Param::octave },
        { "voice.pitchBend", v.pitchBend, Param::performancePitch },
        { "voice.modWheel", v.modWheel, Param::performanceMod },
        { "voice.levels[0]", v.levels[0], Param::layer0 },    { "voice.levels[3]", v.levels[3], Param::layer3 },
        { "play.playMode", p.playMode, Param::playMode },     { "play.polyphony", p.polyphony, Param::polyphony },
        { "play.portamento", p.portamento, Param::portamento }, { "play.engine", p.engine, Param::engine },
        { "play.sampleProgram", p.sampleProgram, Param::sampleProgram },
        { "play.wave", p.wave, Param::wave },                 { "play.octave", p.octave, Param::octave },
        { "bank.sampleProgram", b.sampleProgram, Param::sampleProgram },
        { "bank.wave", b.wave, Param::wave },                 { "bank.octave", b.octave, Param::octave },
        { "bank.customEnvelope", b.customEnvelope, Param::customEnvelope },
        { "bank.attack", b.attack, Param::attack },           { "bank.decay", b.decay, Param::decay },
        { "bank.sustain", b.sustain, Param::sustain },        { "bank.release", b.release, Param::release },
        { "bank.pitchBend", b.pitchBend, Param::performancePitch },
        { "bank.modWheel", b.modWheel, Param::performanceMod }, { "bank.cut", b.cut, Param::cut },
        { "bank.tone", b.tone, Param::tone },                 { "bank.width", b.width, Param::width },
    };
    for (const auto& f : fields)
        EXPECT_EQ (f.value, DistinctValues::distinct (f.from)) << f.field << " should come from " << paramId (f.from);

    const auto stack = readStackSettings (source.values);
    for (int k = 0; k < layerCount; ++k)
    {
        SCOPED_TRACE ("layer " + std::to_string (k + 1));
        const auto& mix = stack.layers[(size_t) k];
        EXPECT_EQ (mix.on, DistinctValues::distinct (layerParam (k, LayerField::on)));
        EXPECT_EQ (mix.level, DistinctValues::distinct (layerParam (k, LayerField::level)));
        EXPECT_EQ (mix.pan, DistinctValues::distinct (layerParam (k, LayerField::pan)));
        EXPECT_EQ (mix.tune, DistinctValues::distinct (layerParam (k, LayerField::tune)));
        EXPECT_EQ (mix.cut, DistinctValues::distinct (layerParam (k, LayerField::cut)));
        // The first layer's preset has to be plain 0. Taken from a parameter, it would end in .25.
        EXPECT_EQ (mix.preset, k == 0 ? 0.0f : DistinctValues::distinct (layerParam (k, LayerField::preset)));
    }
}

TEST (InstrumentSettings, ArpeggiatorPatternConvertsAsTheArpeggiatorReadsIt)
{
    DistinctValues source;
    const auto set = [&source] (Param p, float raw) { source.storage[(size_t) p].store (raw); };
    set (Param::arp, 1.0f);
    set (Param::arpRate, 4.0f);
    set (Param::arpMode, 3.0f);
    set (Param::arpOctaves, 2.0f);
    set (Param::arpLength, 7.0f);
    set (Param::arpGate, 42.5f);
    set (Param::arpSwing, 12.5f);
    for (int s = 0; s < arpStepCount; ++s)
    {
        // Steps 0, 3, 6 and so on are off. Pitches run up from -8, so both signs occur, and
        // velocities from 10, so neighbouring steps differ and a shift by one would show.
        set (arpStepOn (s), s % 3 == 0 ? 0.0f : 1.0f);
        set (arpStepPitch (s), (float) (s - 8));
        set (arpStepVelocity (s), 10.0f + (float) s);
    }

    const auto settings = readArpeggiatorSettings (source.values);
    EXPECT_TRUE (settings.on);
    const auto& a = settings.pattern;
    // Rate, mode, octaves and length are compared with whole numbers, while gate and swing must
    // keep their half.
    EXPECT_EQ (a.rate, 4);
    EXPECT_EQ (a.mode, 3);
    EXPECT_EQ (a.octaves, 2);
    EXPECT_EQ (a.length, 7);
    EXPECT_EQ (a.gate, 42.5f);
    EXPECT_EQ (a.swing, 12.5f);
    // This runs over all the steps and not just the 7 of the pattern length, so the length must
    // not cut short what is read.
    for (int s = 0; s < arpStepCount; ++s)
    {
        SCOPED_TRACE ("step " + std::to_string (s + 1));
        EXPECT_EQ (a.stepOn[s], s % 3 != 0);
        EXPECT_EQ (a.stepPitch[s], s - 8);
        EXPECT_EQ (a.stepVelocity[s], 10.0f + (float) s);
    }

    // The same source is read again, so a switch stuck at on would fail here.
    set (Param::arp, 0.0f);
    EXPECT_FALSE (readArpeggiatorSettings (source.values).on);
}
