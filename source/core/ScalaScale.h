#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// A scale as a Scala .scl file gives it: a description and the pitch of each degree above the
// tonic in cents. The last degree is the interval the scale repeats at (its period); a scale
// with no pitches is the implicit 1/1 alone.
struct ScalaScale
{
    juce::String description;
    std::vector<double> cents;

    // Reads the text of a .scl file. On failure returns false, leaves `out` as it was and puts
    // the line and the problem into `error`.
    static bool parse (const juce::String& text, ScalaScale& out, juce::String& error);
};
