/*
 * Turns rows of the parameter tables into JUCE parameters and adds them to a layout.
 * addTableParameter() converts one row; the other two functions walk a run of rows in table order
 * and pass them to it, except that effect choices take their names from effectModels().
 */
#include "plugin/ParameterLayout.h"

#include "fx/EffectCatalogue.h"

void addTableParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const ParamInfo& info)
{
    const juce::ParameterID id { info.id, 0 };
    switch (info.kind)
    {
        case ParamKind::real:
            layout.add (std::make_unique<juce::AudioParameterFloat> (id, info.name, juce::NormalisableRange<float> (info.min, info.max),
                                                                     info.defaultValue));
            break;
        case ParamKind::integer:
            layout.add (std::make_unique<juce::AudioParameterInt> (id, info.name, (int) info.min, (int) info.max, (int) info.defaultValue));
            break;
        case ParamKind::choice:
            // The names are separated by bars, so "a|b|c" gives choices 0 to 2, and the default is
            // an index into them.
            layout.add (std::make_unique<juce::AudioParameterChoice> (id, info.name, juce::StringArray::fromTokens (info.choices, "|", {}),
                                                                      (int) info.defaultValue));
            break;
        case ParamKind::toggle:
            layout.add (std::make_unique<juce::AudioParameterBool> (id, info.name, info.defaultValue > 0.5f));
            break;
    }
}

void addFxParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    for (int i = 0; i < fxParamCount; ++i)
    {
        const auto& info = fxParamTable[i];
        // The row number is also cast to FxParam, so the table and the enum must keep the same
        // order.
        if (info.kind == ParamKind::choice)
            layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { info.id, 0 }, info.name,
                                                                      effectModels ((FxParam) i), (int) info.defaultValue));
        else
            addTableParameter (layout, info);
    }
}

void addArpParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    // The upper bound is included, and whatever lies between the two ends is added too, so the
    // arpeggiator's Param values must stay contiguous.
    for (int i = (int) Param::arpRate; i <= (int) arpStepVelocity (arpStepCount - 1); ++i)
        addTableParameter (layout, paramTable[i]);
}
