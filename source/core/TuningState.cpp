#include "core/TuningState.h"

#include <charconv>
#include <cmath>

#include "core/KeyboardMapping.h"
#include "core/ScalaScale.h"
#include "core/ScalaText.h"
#include "core/Tuning.h"

namespace
{
ScalaScale equalTemperament()
{
    ScalaScale scale;
    scale.description = "12-TET";
    for (int step = 1; step <= 12; ++step)
        scale.cents.push_back (100.0 * step);
    return scale;
}

juce::String shortNumber (double value)
{
    auto text = juce::String (value, 2);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text;
}

// Shortest text that reads back as the same double, whatever the locale.
juce::String exactNumber (double value)
{
    char buffer[32];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

bool readNumber (const juce::String& text, double& value)
{
    const auto utf8 = text.toStdString();
    const auto* end = utf8.data() + utf8.size();
    const auto result = std::from_chars (utf8.data(), end, value);
    return result.ec == std::errc() && result.ptr == end && std::isfinite (value);
}

// A saved key table: for each of the 128 keys "x" (plays nothing) or its pitch in semitones,
// followed by "@" and its frequency where that is not the pitch's equal-tempered one.
juce::String writeKeyTable (const TuningTable& table)
{
    juce::StringArray keys;
    for (int key = 0; key < TuningTable::keys; ++key)
    {
        if (! table.mapped[(size_t) key])
        {
            keys.add ("x");
            continue;
        }
        auto text = exactNumber (table.pitch[(size_t) key]);
        if (table.frequency[(size_t) key] != TuningTable::frequencyOf (table.pitch[(size_t) key]))
            text << "@" << exactNumber (table.frequency[(size_t) key]);
        keys.add (text);
    }
    return keys.joinIntoString (" ");
}

bool readKeyTable (const juce::String& text, TuningTable& out)
{
    const auto keys = juce::StringArray::fromTokens (text, " \t\r\n", {});
    TuningTable table;
    int key = 0;
    for (const auto& token : keys)
    {
        if (token.isEmpty())
            continue;
        if (key >= TuningTable::keys)
            return false;
        if (token == "x")
        {
            table.unmap (key++);
            continue;
        }
        double pitch = 0.0, frequency = 0.0;
        if (! readNumber (token.upToFirstOccurrenceOf ("@", false, false), pitch) || pitch < -100.0 || pitch > 200.0)
            return false;
        frequency = TuningTable::frequencyOf (pitch);
        if (token.containsChar ('@'))
        {
            // The frequency may differ from the pitch's by rounding, not by a sound's worth.
            if (! readNumber (token.fromFirstOccurrenceOf ("@", false, false), frequency) || ! (frequency > 0.0)
                || std::abs (69.0 + 12.0 * std::log2 (frequency / 440.0) - pitch) > 0.01)
                return false;
        }
        if (! (frequency >= 0.5 && frequency <= 100000.0))
            return false;
        table.pitch[(size_t) key] = pitch;
        table.frequency[(size_t) key] = frequency;
        table.mapped[(size_t) key] = true;
        ++key;
    }
    if (key != TuningTable::keys)
        return false;
    out = table;
    return true;
}
} // namespace

TuningState::TuningState() = default;

bool TuningState::load (const juce::String& scaleText, const juce::String& mappingText, juce::String& error)
{
    return read (&scaleText, mappingText, error);
}

bool TuningState::loadMapping (const juce::String& mappingText, juce::String& error)
{
    return read (nullptr, mappingText, error);
}

// `scaleFile` null: no scale, 12-TET.
bool TuningState::read (const juce::String* scaleFile, const juce::String& mappingFile, juce::String& error)
{
    // Kept as read, so the saved state holds text a writer can copy safely.
    const auto scaleText = scaleFile != nullptr ? scalaText::readableText (*scaleFile) : juce::String();
    const auto mappingText = scalaText::readableText (mappingFile);
    const bool hasScale = scaleFile != nullptr, hasMapping = ! hasScale || mappingText.trim().isNotEmpty();

    auto parsedScale = equalTemperament();
    if (hasScale && ! ScalaScale::parse (scaleText, parsedScale, error))
    {
        error = "Scale: " + error;
        return false;
    }
    KeyboardMapping parsedMapping;
    if (hasMapping && ! KeyboardMapping::parse (mappingText, parsedMapping, error))
    {
        error = "Mapping: " + error;
        return false;
    }
    TuningTable table;
    if (! buildTuning (parsedScale, parsedMapping, table, error))
        return false;

    const juce::ScopedLock lock (textLock);
    scale = hasScale ? scaleText : juce::String();
    mapping = hasMapping ? mappingText : juce::String();
    shownName = parsedScale.description.isNotEmpty() ? parsedScale.description
                                                     : juce::String ((int) parsedScale.cents.size()) + "-note scale";
    shownMapping = hasMapping ? juce::MidiMessage::getMidiNoteName (parsedMapping.referenceKey, true, true, 4) + " = "
                                    + shortNumber (parsedMapping.referenceFrequency) + " Hz"
                              : juce::String();
    midiTuned = false;
    publish (table);
    return true;
}

void TuningState::reset()
{
    const juce::ScopedLock lock (textLock);
    scale = mapping = shownName = shownMapping = {};
    midiTuned = false;
    publish (TuningTable());
}

void TuningState::restore (const juce::String& scaleText, const juce::String& mappingText, const juce::String& keyTable)
{
    juce::String error;
    if (scaleText.isNotEmpty() ? ! load (scaleText, mappingText, error)
                               : mappingText.isEmpty() || ! loadMapping (mappingText, error))
        reset();
    TuningTable table;
    if (keyTable.isEmpty() || ! readKeyTable (keyTable, table))
        return;
    const juce::ScopedLock lock (textLock);
    midiTable = table;
    midiTuned = true;
    publish (table);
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

juce::String TuningState::keyTableText() const
{
    const juce::ScopedLock lock (textLock);
    collect();
    return midiTuned ? writeKeyTable (midiTable) : juce::String();
}

juce::String TuningState::name() const
{
    const juce::ScopedLock lock (textLock);
    collect();
    return (scale.isEmpty() ? juce::String ("12-TET") : shownName) + (shownMapping.isEmpty() ? juce::String() : ", " + shownMapping)
         + (midiTuned ? " + MTS" : "");
}

bool TuningState::isEqualTemperament() const
{
    const juce::ScopedLock lock (textLock);
    collect();
    return scale.isEmpty() && mapping.isEmpty() && ! midiTuned;
}

// Called with textLock held: one writer at a time owns `writing`. Each table gets a new
// generation, so one the audio side changed before taking it is not mistaken for its successor.
void TuningState::publish (const TuningTable& table)
{
    slots[(size_t) writing] = { table, ++generation };
    writing = middle.exchange (writing | freshBit, std::memory_order_acq_rel) & 3;
}

// Called with textLock held: takes the table MIDI messages made, when it grew from the current one.
void TuningState::collect() const
{
    if ((backMiddle.load (std::memory_order_acquire) & freshBit) == 0)
        return;
    backReading = backMiddle.exchange (backReading, std::memory_order_acq_rel) & 3;
    const auto& slot = backSlots[(size_t) backReading];
    if (slot.generation != generation)
        return;
    midiTable = slot.table;
    midiTuned = true;
}

bool TuningState::update (const juce::MidiBuffer& midi)
{
    retuned.fill (false);
    bool changed = false;
    if ((middle.load (std::memory_order_acquire) & freshBit) != 0)
    {
        reading = middle.exchange (reading, std::memory_order_acq_rel) & 3;
        live = slots[(size_t) reading].table;
        liveGeneration = slots[(size_t) reading].generation;
        changed = true;
    }
    bool byMessage = false;
    for (const auto event : midi)
    {
        // SysEx arrives with its F0 and F7 bytes.
        if (event.numBytes < 3 || event.data[0] != 0xf0)
            continue;
        const int end = event.data[event.numBytes - 1] == 0xf7 ? event.numBytes - 1 : event.numBytes;
        byMessage = applyTuningMessage (event.data + 1, end - 1, live, &retuned) || byMessage;
    }
    if (byMessage)
    {
        backSlots[(size_t) backWriting] = { live, liveGeneration };
        backWriting = backMiddle.exchange (backWriting | freshBit, std::memory_order_acq_rel) & 3;
    }
    return changed || byMessage;
}
