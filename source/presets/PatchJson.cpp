/*
 * Converts parameter maps and performance values to JSON objects and back, and reads typed
 * numbers. Unlike the library reader, toMap and toPerformance skip an unusable value and carry on;
 * they fail only when the text holds no JSON object.
 */
#include "PatchJson.h"

#include "settings/Parameters.h"

namespace PatchJson
{
juce::var fromMap (const std::map<juce::String, float>& map)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [id, value] : map)
        object->setProperty (id, (double) value);
    return juce::var (object);
}

juce::var fromPerformance (const std::array<float, 3>& performance)
{
    auto* object = new juce::DynamicObject();
    for (int i = 0; i < 3; ++i)
        object->setProperty (paramId (performanceParams[(size_t) i]), (double) performance[(size_t) i]);
    return juce::var (object);
}

// Accepts booleans as 0 or 1, and leaves `out` unset on false, so callers must test the result
// first.
static bool finiteNumber (const juce::var& value, float& out)
{
    if (! (value.isDouble() || value.isInt() || value.isInt64() || value.isBool()))
        return false;
    const double d = value;
    if (! std::isfinite (d) || std::abs (d) > 3.0e38)
        return false;
    out = (float) d;
    return true;
}

bool toMap (const juce::String& text, std::map<juce::String, float>& map)
{
    juce::var parsed;
    if (juce::JSON::parse (text, parsed).failed())
        return false;
    auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return false;
    // The old map is replaced only after a successful parse, and loses entries the text does not
    // have.
    std::map<juce::String, float> result;
    for (const auto& property : object->getProperties())
    {
        float value;
        if (finiteNumber (property.value, value))
            result[property.name.toString()] = value;
    }
    map = std::move (result);
    return true;
}

bool toPerformance (const juce::String& text, std::array<float, 3>& performance)
{
    juce::var parsed;
    if (juce::JSON::parse (text, parsed).failed() || parsed.getDynamicObject() == nullptr)
        return false;
    for (int i = 0; i < 3; ++i)
    {
        float value;
        // A missing or unusable value leaves that element as it was.
        if (finiteNumber (parsed.getProperty (paramId (performanceParams[(size_t) i]), {}), value))
            performance[(size_t) i] = value;
    }
    return true;
}

bool parseNumber (const juce::String& text, double& value)
{
    // The character filter keeps out words and hex forms that strtod would accept, such as "inf"
    // or "0x10".
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789+-.eE"))
        return false;
    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const double parsed = std::strtod (utf8.c_str(), &end);
    // The whole text must be consumed: "1.2.3" stops at the second point and is refused.
    if (end == utf8.c_str() || *end != 0 || ! std::isfinite (parsed))
        return false;
    value = parsed;
    return true;
}
} // namespace PatchJson
