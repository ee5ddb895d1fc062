#include "InstrumentSettings.h"

namespace
{
template <typename Get>
LayerSettings layerSettings (Get get)
{
    LayerSettings s;
    auto& v = s.voice;
    v.engine = get (Param::engine);
    v.wave = get (Param::wave);
    v.cut = get (Param::cut);
    v.attack = get (Param::attack);
    v.decay = get (Param::decay);
    v.sustain = get (Param::sustain);
    v.release = get (Param::release);
    v.detune = get (Param::detune);
    v.motion = get (Param::lfo);
    v.tone = get (Param::tone);
    v.width = get (Param::width);
    v.octave = get (Param::octave);
    v.pitchBend = get (Param::performancePitch);
    v.modWheel = get (Param::performanceMod);
    v.levels = { get (Param::layer0), get (Param::layer1), get (Param::layer2), get (Param::layer3) };

    auto& p = s.play;
    p.playMode = get (Param::playMode);
    p.polyphony = get (Param::polyphony);
    p.portamento = get (Param::portamento);
    p.engine = v.engine;
    p.sampleProgram = get (Param::sampleProgram);
    p.wave = v.wave;
    p.octave = v.octave;

    auto& b = s.bank;
    b.sampleProgram = p.sampleProgram;
    b.wave = v.wave;
    b.octave = v.octave;
    b.customEnvelope = get (Param::customEnvelope);
    b.attack = v.attack;
    b.decay = v.decay;
    b.sustain = v.sustain;
    b.release = v.release;
    b.pitchBend = v.pitchBend;
    b.modWheel = v.modWheel;
    b.cut = v.cut;
    b.tone = v.tone;
    b.width = v.width;
    return s;
}
} // namespace

LayerSettings readLayerSettings (const ParameterValues& values)
{
    return layerSettings ([&values] (Param p) { return readValue (values, p); });
}

LayerSettings readLayerSettings (const PlainValues& values)
{
    return layerSettings ([&values] (Param p) { return values[(size_t) p]; });
}

namespace
{
template <typename Get>
StackSettings stackSettings (Get value)
{
    StackSettings s;
    for (int k = 0; k < layerCount; ++k)
    {
        const auto get = [&value, k] (LayerField field) { return value (layerParam (k, field)); };
        auto& layer = s.layers[(size_t) k];
        layer.on = get (LayerField::on);
        layer.level = get (LayerField::level);
        layer.pan = get (LayerField::pan);
        layer.tune = get (LayerField::tune);
        layer.cut = get (LayerField::cut);
        layer.preset = k > 0 ? get (LayerField::preset) : 0.0f;
    }
    return s;
}

template <typename Get>
ArpeggiatorSettings arpeggiatorSettings (Get get)
{
    ArpeggiatorSettings s;
    s.on = get (Param::arp) > 0.5f;
    auto& a = s.pattern;
    a.rate = (int) get (Param::arpRate);
    a.mode = (int) get (Param::arpMode);
    a.octaves = (int) get (Param::arpOctaves);
    a.length = (int) get (Param::arpLength);
    a.gate = get (Param::arpGate);
    a.swing = get (Param::arpSwing);
    for (int step = 0; step < arpStepCount; ++step)
    {
        a.stepPitch[step] = (int) get (arpStepPitch (step));
        a.stepVelocity[step] = get (arpStepVelocity (step));
        a.stepOn[step] = get (arpStepOn (step)) > 0.5f;
    }
    return s;
}
} // namespace

StackSettings readStackSettings (const ParameterValues& values)
{
    return stackSettings ([&values] (Param p) { return readValue (values, p); });
}

StackSettings readStackSettings (const PlainValues& values)
{
    return stackSettings ([&values] (Param p) { return values[(size_t) p]; });
}

ArpeggiatorSettings readArpeggiatorSettings (const ParameterValues& values)
{
    return arpeggiatorSettings ([&values] (Param p) { return readValue (values, p); });
}

ArpeggiatorSettings readArpeggiatorSettings (const PlainValues& values)
{
    return arpeggiatorSettings ([&values] (Param p) { return values[(size_t) p]; });
}
