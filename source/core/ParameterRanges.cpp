#include "core/ParameterRanges.h"

#include <vector>

namespace
{
// As the parameter classes of JUCE build them: the integer and choice ranges map linearly and
// round to whole steps, the switches step between 0 and 1, the rest are plain linear ranges.
juce::NormalisableRange<float> rangeFor (ParamKind kind, float min, float max)
{
    switch (kind)
    {
        case ParamKind::integer:
        {
            juce::NormalisableRange<float> r { min, max,
                                               [] (float start, float end, float v) { return juce::jlimit (start, end, v * (end - start) + start); },
                                               [] (float start, float end, float v) { return juce::jlimit (0.0f, 1.0f, (v - start) / (end - start)); },
                                               [] (float start, float end, float v) { return (float) juce::roundToInt (juce::jlimit (start, end, v)); } };
            r.interval = 1.0f;
            return r;
        }
        case ParamKind::choice:
        {
            juce::NormalisableRange<float> r { 0.0f, max,
                                               [] (float, float end, float v) { return juce::jlimit (0.0f, end, v * end); },
                                               [] (float, float end, float v) { return juce::jlimit (0.0f, 1.0f, v / end); },
                                               [] (float start, float end, float v) { return (float) juce::roundToInt (juce::jlimit (start, end, v)); } };
            r.interval = 1.0f;
            return r;
        }
        case ParamKind::toggle:
            return { 0.0f, 1.0f, 1.0f };
        case ParamKind::real:
            break;
    }
    return { min, max };
}

struct Slots
{
    std::vector<juce::NormalisableRange<float>> ranges;
    std::vector<bool> switches;
    std::vector<float> defaults;

    Slots()
    {
        for (int i = 0; i < paramCount; ++i)
            add (paramTable[i].kind, paramTable[i].min, paramTable[i].max, paramTable[i].defaultValue);
        for (int i = 0; i < fxParamCount; ++i)
            add (fxParamTable[i].kind, fxParamTable[i].min, fxParamTable[i].max, fxParamTable[i].defaultValue);
    }

    void add (ParamKind kind, float min, float max, float defaultValue)
    {
        ranges.push_back (rangeFor (kind, min, max));
        switches.push_back (kind == ParamKind::toggle);
        defaults.push_back (kind == ParamKind::toggle ? (defaultValue > 0.5f ? 1.0f : 0.0f) : defaultValue);
    }
};

const Slots& slots()
{
    static const Slots table;
    return table;
}

float toNormalised (const juce::NormalisableRange<float>& r, float raw) { return r.convertTo0to1 (r.snapToLegalValue (raw)); }
float fromNormalised (const juce::NormalisableRange<float>& r, float v) { return r.snapToLegalValue (r.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, v))); }
} // namespace

namespace ParameterRanges
{
const juce::NormalisableRange<float>& range (int slot) { return slots().ranges[(size_t) slot]; }
bool isSwitch (int slot) { return slots().switches[(size_t) slot]; }

float normalise (int slot, float raw) { return toNormalised (range (slot), raw); }

float held (int slot, float normalised)
{
    const auto& r = range (slot);
    const float kept = isSwitch (slot) ? normalised : toNormalised (r, fromNormalised (r, normalised));
    return fromNormalised (r, kept);
}

float initial (int slot)
{
    // A parameter tree starts from the parameter's default as a 0-1 value, mapped back unsnapped.
    const auto& r = range (slot);
    return r.convertFrom0to1 (toNormalised (r, slots().defaults[(size_t) slot]));
}
} // namespace ParameterRanges
