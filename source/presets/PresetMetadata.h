#pragma once

#include <juce_core/juce_core.h>

// Turns free preset text into browser metadata. Stateless.
class KavelPresetMetadata
{
public:
    // The instrument family whose keyword occurs first in the text (families tried in a fixed
    // order, so "bassoon" is a woodwind rather than a bass), or an empty string.
    static juce::String classifyText (const juce::String& text);

    // Trims the name and strips any leading "nuz" tag with its separators.
    static juce::String cleanName (const juce::String& name);
};
