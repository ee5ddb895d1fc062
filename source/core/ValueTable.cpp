#include "core/ValueTable.h"

#include <algorithm>
#include <vector>

namespace
{
struct Entry
{
    juce::String id;
    int slot;
};

const std::vector<Entry>& sortedSlots()
{
    static const std::vector<Entry> table = []
    {
        std::vector<Entry> entries;
        for (int i = 0; i < paramCount; ++i)
            entries.push_back ({ paramTable[i].id, i });
        for (int i = 0; i < fxParamCount; ++i)
            entries.push_back ({ fxParamTable[i].id, ValueTable::fxSlot (i) });
        std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return a.id < b.id; });
        return entries;
    }();
    return table;
}
} // namespace

InstrumentValues InstrumentValues::defaults()
{
    InstrumentValues values;
    for (int i = 0; i < paramCount; ++i)
        values.main[(size_t) i] = paramTable[i].defaultValue;
    for (int i = 0; i < fxParamCount; ++i)
        values.effects[(size_t) i] = fxParamTable[i].defaultValue;
    return values;
}

int ValueTable::slotOf (const juce::String& id)
{
    const auto& table = sortedSlots();
    const auto found = std::lower_bound (table.begin(), table.end(), id, [] (const Entry& e, const juce::String& key) { return e.id < key; });
    return found != table.end() && found->id == id ? found->slot : -1;
}

ValueTable::ValueTable()
{
    const auto defaults = InstrumentValues::defaults();
    for (int i = 0; i < paramCount; ++i)
        played[(size_t) i].store (defaults.main[(size_t) i]);
    for (int i = 0; i < fxParamCount; ++i)
        played[(size_t) fxSlot (i)].store (defaults.effects[(size_t) i]);
    (void) slotOf (juce::String()); // the look-up table is built here, not on the audio thread
}

void ValueTable::copyTo (InstrumentValues& values) const
{
    for (int i = 0; i < paramCount; ++i)
        values.main[(size_t) i] = played[(size_t) i].load (std::memory_order_relaxed);
    for (int i = 0; i < fxParamCount; ++i)
        values.effects[(size_t) i] = played[(size_t) fxSlot (i)].load (std::memory_order_relaxed);
}
