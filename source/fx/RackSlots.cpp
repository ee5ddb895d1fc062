#include "RackSlots.h"

#include <algorithm>

namespace
{
constexpr int maximumSlots = 10;

bool contains (const std::vector<int>& slots, int value)
{
    return std::find (slots.begin(), slots.end(), value) != slots.end();
}
} // namespace

std::vector<int> normaliseRackSlots (const juce::String& text, const bool (&isOn)[10])
{
    std::vector<int> slots;

    // An empty property means "never stored", not a single token reading as 0.
    if (text.trim().isNotEmpty())
    {
        for (const auto& token : juce::StringArray::fromTokens (text, ",", ""))
        {
            // 64-bit read so that huge numbers cannot wrap round into the valid range.
            const auto value = token.getLargeIntValue();
            if (value < -1 || value > 9 || (int) slots.size() >= maximumSlots)
                continue;
            if (value == -1 || ! contains (slots, (int) value))
                slots.push_back ((int) value);
        }
    }

    if (slots.empty())
        for (int category = 0; category < 10; ++category)
            if (isOn[category])
                slots.push_back (category);

    if (slots.empty())
        slots.push_back (-1);

    return slots;
}

bool syncRackSlots (std::vector<int>& slots, const bool (&isOn)[10])
{
    bool changed = false;
    for (int category = 0; category < 10; ++category)
    {
        if (! isOn[category] || contains (slots, category))
            continue;

        const auto emptySlot = std::find (slots.begin(), slots.end(), -1);
        if (emptySlot != slots.end())
            *emptySlot = category;
        else if ((int) slots.size() < maximumSlots)
            slots.push_back (category);
        else
            continue;

        changed = true;
    }
    return changed;
}

juce::String rackSlotsToString (const std::vector<int>& slots)
{
    juce::StringArray tokens;
    for (auto slot : slots)
        tokens.add (juce::String (slot));
    return tokens.joinIntoString (",");
}
