#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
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

// Scala files from the archive are often Latin-1, and a String holding bytes that are not
// UTF-8 is read past its end by JUCE's string functions; such text is taken byte by byte as
// Latin-1, which is what those files mean.
inline juce::String readableText (const juce::String& text)
{
    const char* raw = text.toRawUTF8();
    const auto bytes = std::strlen (raw);
    if (juce::CharPointer_UTF8::isValidString (raw, (int) bytes))
        return text;
    juce::String latin;
    latin.preallocateBytes (bytes * 2);
    for (size_t i = 0; i < bytes; ++i)
        latin += (juce::juce_wchar) (unsigned char) raw[i];
    return latin;
}

inline std::vector<Line> contentLines (const juce::String& text)
{
    std::vector<Line> lines;
    juce::StringArray all;
    all.addLines (readableText (text));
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
