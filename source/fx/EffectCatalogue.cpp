#include "EffectCatalogue.h"

#include "QuilvoShapePresets.h"

namespace
{
EffectControl controlFrom (const ParamInfo& info, const char* caption, const char* suffix, bool own)
{
    return { info.id, caption, info.min, info.max, info.defaultValue, suffix, info.kind, own };
}

juce::StringArray modelsOf (const ParamInfo& mode)
{
    juce::StringArray models;
    if (mode.choices != nullptr)
        models = juce::StringArray::fromTokens (mode.choices, "|", {});
    else
        for (const auto& preset : quilvoShapePresets())
            models.add (preset.name);
    return models;
}

std::vector<EffectCategory> buildCatalogue()
{
    std::vector<EffectCategory> categories;
    for (int c = 0; c < effectCategoryCount; ++c)
    {
        const auto& row = effectCategoryRows[c];
        const int on = (int) row.on;
        const int end = c + 1 < effectCategoryCount ? (int) effectCategoryRows[c + 1].on : fxParamCount;
        const auto& onInfo = fxParamTable[on];
        const auto& modeInfo = fxParamTable[on + 1];

        EffectCategory category { onInfo.name, onInfo.id, modeInfo.id, modelsOf (modeInfo), {}, row.on };
        jassert (category.models.size() == (int) modeInfo.max + 1);
        if (row.mainControl)
            category.controls.push_back (controlFrom (paramInfo (*row.mainControl), row.mainCaption, "", false));
        for (int p = on + 2; p < end; ++p)
            category.controls.push_back (controlFrom (fxParamTable[p], fxParamTable[p].name, fxParamTable[p].suffix, true));
        categories.push_back (std::move (category));
    }
    return categories;
}

std::map<juce::String, float> buildDefaults()
{
    std::map<juce::String, float> defaults;
    for (const auto& info : fxParamTable)
        defaults[info.id] = info.defaultValue;
    return defaults;
}
} // namespace

const std::vector<EffectCategory>& effectCatalogue()
{
    static const std::vector<EffectCategory> categories = buildCatalogue();
    return categories;
}

const juce::StringArray& effectModels (FxParam mode)
{
    for (const auto& category : effectCatalogue())
        if ((int) category.on + 1 == (int) mode)
            return category.models;
    jassertfalse;
    static const juce::StringArray none;
    return none;
}

const std::map<juce::String, float>& fxDefaults()
{
    static const std::map<juce::String, float> defaults = buildDefaults();
    return defaults;
}

bool isOwnFxParameter (const EffectControl& control)
{
    return control.own;
}

bool isIntegerControl (const EffectControl& control)
{
    return control.kind == ParamKind::integer;
}

bool isOnByDefault (const EffectCategory& category)
{
    return fxDefaultOn (category.on);
}
