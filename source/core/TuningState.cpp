#include "core/TuningState.h"

#include "core/ScalaText.h"
#include "core/Tuning.h"

TuningState::TuningState() = default;

bool TuningState::load (const juce::String& scaleFile, const juce::String& mappingFile, juce::String& error)
{
    // Kept as read, so the saved state holds text a writer can copy safely.
    const auto scaleText = scalaText::readableText (scaleFile);
    const auto mappingText = scalaText::readableText (mappingFile);
    ScalaScale parsedScale;
    if (! ScalaScale::parse (scaleText, parsedScale, error))
    {
        error = "Scale: " + error;
        return false;
    }
    KeyboardMapping parsedMapping;
    if (mappingText.trim().isNotEmpty() && ! KeyboardMapping::parse (mappingText, parsedMapping, error))
    {
        error = "Mapping: " + error;
        return false;
    }
    TuningTable table;
    if (! buildTuning (parsedScale, parsedMapping, table, error))
        return false;

    const juce::ScopedLock lock (textLock);
    scale = scaleText;
    mapping = mappingText.trim().isNotEmpty() ? mappingText : juce::String();
    shownName = parsedScale.description.isNotEmpty() ? parsedScale.description
                                                     : juce::String ((int) parsedScale.cents.size()) + "-note scale";
    publish (table);
    return true;
}

void TuningState::reset()
{
    const juce::ScopedLock lock (textLock);
    scale = mapping = shownName = {};
    publish (TuningTable());
}

juce::String TuningState::scaleText() const
{
    const juce::ScopedLock lock (textLock);
    return scale;
}

juce::String TuningState::mappingText() const
{
    const juce::ScopedLock lock (textLock);
    return mapping;
}

juce::String TuningState::name() const
{
    const juce::ScopedLock lock (textLock);
    return scale.isEmpty() ? juce::String ("12-TET") : shownName;
}

bool TuningState::isEqualTemperament() const
{
    const juce::ScopedLock lock (textLock);
    return scale.isEmpty();
}

// Called with textLock held: one writer at a time owns `writing`.
void TuningState::publish (const TuningTable& table)
{
    slots[(size_t) writing] = table;
    writing = middle.exchange (writing | freshBit, std::memory_order_acq_rel) & 3;
}

bool TuningState::update (const juce::MidiBuffer& midi)
{
    bool changed = false;
    if ((middle.load (std::memory_order_acquire) & freshBit) != 0)
    {
        reading = middle.exchange (reading, std::memory_order_acq_rel) & 3;
        live = slots[(size_t) reading];
        changed = true;
    }
    for (const auto event : midi)
    {
        // SysEx arrives with its F0 and F7 bytes.
        if (event.numBytes < 3 || event.data[0] != 0xf0)
            continue;
        const int end = event.data[event.numBytes - 1] == 0xf7 ? event.numBytes - 1 : event.numBytes;
        changed = applyTuningMessage (event.data + 1, end - 1, live) || changed;
    }
    return changed;
}
