#pragma once

#include "fx/ChainSettings.h"
#include "fx/EffectCatalogue.h"
#include "fx/MasterChain.h"
#include "fx/MasterStages.h"

#include <map>
#include <string>

// A test's parameter reader, which maps an identifier to a raw value, asked by typed identifier.
template <typename Reader>
struct ByIdentifier
{
    const Reader& reader;
    float operator() (FxParam p) const { return reader (fxParamId (p)); }
    float operator() (Param p) const { return reader (paramId (p)); }
};

// The master chain driven group by group from a parameter reader, as the processor fills it.
struct TestChain : MasterChain
{
    void prepare (double sampleRate, int blockSize) { MasterChain::prepare (sampleRate, blockSize, 0.7f); }

    template <typename Reader>
    void pre (juce::AudioBuffer<float>& buffer, const Reader& reader)
    {
        ChainSettings settings;
        readChainSettings (settings, ByIdentifier<Reader> { reader });
        processPre (buffer, settings.pre);
    }

    template <typename Reader>
    void post (juce::AudioBuffer<float>& buffer, const Reader& reader, double bpm, double ppqPosition)
    {
        ChainSettings settings;
        readChainSettings (settings, ByIdentifier<Reader> { reader });
        settings.bpm = bpm;
        settings.ppqPosition = ppqPosition;
        processPost (buffer, settings);
    }
};

// Parameter values for driving the effect engine directly: the catalogue's defaults, the
// three legacy mix controls, and whatever a test sets on top. Unknown identifiers read 0.
struct FxParameters
{
    std::map<std::string, float> values;

    FxParameters()
    {
        for (const auto& [id, value] : fxDefaults())
            values[id.toStdString()] = value;
        for (const auto p : { Param::chorus, Param::delay, Param::reverb })
            values[paramId (p)] = paramInfo (p).defaultValue;
    }

    FxParameters& set (const std::string& id, float value)
    {
        values[id] = value;
        return *this;
    }

    // Every category off, so a test hears only what it switches on.
    FxParameters& allOff()
    {
        for (const auto& category : effectCatalogue())
            values[category.onId] = 0.0f;
        return *this;
    }

    float operator() (const char* id) const
    {
        const auto found = values.find (id);
        return found != values.end() ? found->second : 0.0f;
    }
};
