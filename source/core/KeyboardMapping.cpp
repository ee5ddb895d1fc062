#include "core/KeyboardMapping.h"

#include <algorithm>
#include <cmath>

#include "core/ScalaText.h"

using namespace scalaText;

namespace
{
constexpr int maximumSize = 1024; // far beyond any keyboard; keeps a hostile file from allocating much
constexpr int degreeLimit = 1 << 20;

bool readWhole (const Line& line, const char* what, int lowest, int highest, int& value, juce::String& error)
{
    const auto word = firstWord (line.text);
    if (! isDigits (word.trimCharactersAtStart ("-")) || word.length() > 9)
    {
        error = where (line.number) + "expected " + what + ", found \"" + line.text.trim().substring (0, 40) + "\"";
        return false;
    }
    value = word.getIntValue();
    if (value < lowest || value > highest)
    {
        error = where (line.number) + juce::String (what) + " must be " + juce::String (lowest) + " to " + juce::String (highest)
              + ", not " + juce::String (value);
        return false;
    }
    return true;
}
} // namespace

bool KeyboardMapping::parse (const juce::String& text, KeyboardMapping& out, juce::String& error)
{
    // A mapping has no description line, so blank lines carry nothing anywhere in it.
    auto lines = contentLines (text);
    lines.erase (std::remove_if (lines.begin(), lines.end(), [] (const Line& line) { return line.text.trim().isEmpty(); }),
                 lines.end());
    if (lines.size() < 7)
    {
        error = "This is not a keyboard mapping: a Scala mapping has seven numbers (size, first, last and middle key, "
                "reference key and frequency, octave degree) before its entries";
        return false;
    }

    KeyboardMapping mapping;
    if (! readWhole (lines[0], "the size of the map", 0, maximumSize, mapping.size, error)
        || ! readWhole (lines[1], "the first key", 0, 127, mapping.firstKey, error)
        || ! readWhole (lines[2], "the last key", 0, 127, mapping.lastKey, error)
        || ! readWhole (lines[3], "the middle key", 0, 127, mapping.middleKey, error)
        || ! readWhole (lines[4], "the reference key", 0, 127, mapping.referenceKey, error))
        return false;
    if (mapping.lastKey < mapping.firstKey)
    {
        error = where (lines[2].number) + "the last key " + juce::String (mapping.lastKey) + " is below the first key "
              + juce::String (mapping.firstKey);
        return false;
    }

    const auto frequencyText = firstWord (lines[5].text);
    const double frequency = frequencyText.getDoubleValue();
    if (! frequencyText.containsOnly ("0123456789.") || frequencyText.isEmpty() || ! std::isfinite (frequency)
        || ! (frequency > 0.0))
    {
        error = where (lines[5].number) + "the reference frequency must be a number of hertz above zero, not \""
              + lines[5].text.trim().substring (0, 40) + "\"";
        return false;
    }
    mapping.referenceFrequency = frequency;
    mapping.referenceFrequencyLine = lines[5].number;

    if (! readWhole (lines[6], "the octave degree", 0, degreeLimit, mapping.octaveDegree, error))
        return false;
    mapping.octaveDegreeLine = lines[6].number;

    // The size governs: entries left out at the end are unmapped keys, lines past the size are
    // ignored. A degree may lie outside the scale; the scale repeats at its period.
    for (int entry = 0; entry < mapping.size; ++entry)
    {
        const size_t i = 7 + (size_t) entry;
        if (i >= lines.size())
        {
            mapping.degrees.push_back (unmapped);
            mapping.degreeLines.push_back (0);
            continue;
        }
        const auto word = firstWord (lines[i].text);
        int degree = unmapped;
        if (! word.equalsIgnoreCase ("x") && ! readWhole (lines[i], "a scale degree or x", -degreeLimit, degreeLimit, degree, error))
            return false;
        mapping.degrees.push_back (degree);
        mapping.degreeLines.push_back (lines[i].number);
    }

    out = std::move (mapping);
    return true;
}
