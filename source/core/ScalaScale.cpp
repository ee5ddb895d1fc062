#include "core/ScalaScale.h"

#include <cmath>

#include "core/ScalaText.h"

namespace
{
using namespace scalaText;

// One pitch line: cents when the value has a period, otherwise a ratio "a/b" or a whole number.
// Whatever follows the value on the line is a comment.
bool readPitch (const Line& line, double& cents, juce::String& error)
{
    const auto value = firstWord (line.text);
    if (value.isEmpty())
    {
        error = where (line.number) + "a pitch is missing (expected cents such as 100.0 or a ratio such as 3/2)";
        return false;
    }
    if (value.containsChar ('.'))
    {
        const auto digits = value.trimCharactersAtStart ("+-");
        if (! digits.containsOnly ("0123456789.") || digits.indexOfChar ('.') != digits.lastIndexOfChar ('.')
            || digits == ".")
        {
            error = where (line.number) + "\"" + value + "\" is not a pitch in cents";
            return false;
        }
        cents = value.getDoubleValue();
        if (! std::isfinite (cents))
        {
            error = where (line.number) + "\"" + value + "\" is not a pitch in cents";
            return false;
        }
        return true;
    }

    const auto numeratorText = value.upToFirstOccurrenceOf ("/", false, false);
    const bool hasDenominator = value.containsChar ('/');
    const auto denominatorText = value.fromFirstOccurrenceOf ("/", false, false);
    const auto signless = numeratorText.trimCharactersAtStart ("-");
    if (! isDigits (signless) || (hasDenominator && ! isDigits (denominatorText.trimCharactersAtStart ("-"))))
    {
        error = where (line.number) + "\"" + value + "\" is not a ratio or a pitch in cents";
        return false;
    }
    const double numerator = numeratorText.getDoubleValue();
    const double denominator = hasDenominator ? denominatorText.getDoubleValue() : 1.0;
    if (! (numerator > 0.0) || ! (denominator > 0.0) || ! std::isfinite (numerator) || ! std::isfinite (denominator))
    {
        error = where (line.number) + "the ratio " + value + " is " + (numerator == 0.0 || denominator == 0.0 ? "zero or undefined" : "negative")
              + "; a ratio must be above zero";
        return false;
    }
    cents = 1200.0 * std::log2 (numerator / denominator);
    if (! std::isfinite (cents))
    {
        error = where (line.number) + "the ratio " + value + " is out of range";
        return false;
    }
    return true;
}
} // namespace

bool ScalaScale::parse (const juce::String& text, ScalaScale& out, juce::String& error)
{
    const auto lines = contentLines (text);
    if (lines.size() < 2)
    {
        error = "This is not a scale: a Scala scale has a description line, the number of notes and one pitch per line";
        return false;
    }

    const auto& countLine = lines[1];
    const auto countText = firstWord (countLine.text);
    if (! isDigits (countText) || countText.length() > 6)
    {
        error = where (countLine.number) + "this is not a scale: expected the number of notes, found \""
              + countLine.text.trim().substring (0, 40) + "\"";
        return false;
    }
    const int count = countText.getIntValue();

    // The count governs: lines after its pitches are ignored, as are blank lines among them.
    // A count of 0 is a scale of the implicit 1/1 alone.
    ScalaScale scale;
    scale.description = lines[0].text.trim();
    scale.cents.reserve ((size_t) juce::jmin (count, (int) lines.size()));
    for (size_t i = 2; i < lines.size() && (int) scale.cents.size() < count; ++i)
    {
        if (lines[i].text.trim().isEmpty())
            continue;
        double cents = 0.0;
        if (! readPitch (lines[i], cents, error))
            return false;
        scale.cents.push_back (cents);
    }
    if ((int) scale.cents.size() < count)
    {
        const int given = (int) scale.cents.size();
        error = where (countLine.number) + "the scale declares " + juce::String (count) + " notes but "
              + juce::String (given) + (given == 1 ? " pitch follows" : " pitches follow");
        return false;
    }
    out = std::move (scale);
    return true;
}
