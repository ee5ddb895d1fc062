#pragma once

#include "plugin/InstrumentProcessor.h"

#include <vector>

#include "PlayTestSupport.h"

// Small helpers for driving a InstrumentProcessor the way a host does.
namespace test
{
inline void setRaw (InstrumentProcessor& synth, const juce::String& id, float value)
{
    auto* param = synth.parameters.getParameter (id);
    jassert (param != nullptr);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline float raw (InstrumentProcessor& synth, const juce::String& id) { return synth.parameters.getRawParameterValue (id)->load(); }
} // namespace test
