#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// What Scala's scale and mapping files share: "!" starts a comment line, and on a value line
// only the first word counts.
namespace scalaText
{
struct Line
{
    int number; // from 1, as an editor shows it
    juce::String text;
};

inline std::vector<Line> contentLines (const juce::String& text)
{
    std::vector<Line> lines;
    juce::StringArray all;
    all.addLines (text);
    for (int i = 0; i < all.size(); ++i)
        if (! all[i].startsWithChar ('!'))
            lines.push_back ({ i + 1, all[i] });
    return lines;
}

inline juce::String firstWord (const juce::String& text)
{
    return text.trim().upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("\t", false, false);
}

inline juce::String where (int line)
{
    return "Line " + juce::String (line) + ": ";
}

inline bool isDigits (const juce::String& s)
{
    return s.isNotEmpty() && s.containsOnly ("0123456789");
}
} // namespace scalaText
