#include "ParameterLayout.h"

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
    for (const auto& category : effectCatalogue())
    {
        const juce::String title (category.title);
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { category.onId, 0 }, title,
                                                                isOnByDefault (category)));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { category.modeId, 0 },
                                                                  title + " Mode", category.models, 0));

        for (const auto& control : category.controls)
        {
            if (! isOwnFxParameter (control))
                continue;

            const juce::ParameterID id { control.id, 0 };
            if (isIntegerControl (control))
                layout.add (std::make_unique<juce::AudioParameterInt> (id, control.caption, (int) control.minimum,
                                                                       (int) control.maximum, (int) control.defaultValue));
            else
                layout.add (std::make_unique<juce::AudioParameterFloat> (id, control.caption,
                                                                         juce::NormalisableRange<float> (control.minimum, control.maximum),
                                                                         control.defaultValue));
        }
    }
}

void addArpParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    for (int i = (int) Param::arpRate; i <= (int) arpStepVelocity (arpStepCount - 1); ++i)
        addTableParameter (layout, paramTable[i]);
}
