// libFuzzer target: arbitrary bytes as a Scala scale and keyboard mapping (the scale, a zero
// byte, the mapping), and the same bytes as a MIDI Tuning Standard message. Aborts when a
// load neither gives a playable table nor refuses with a message leaving the tuning alone, or
// when a table a message changed does not read back from its saved text as played.

#include "core/Tuning.h"
#include "core/TuningState.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "tuning invariant broken: %s\n", what);
        std::abort();
    }
}

void checkPlayable (const TuningTable& table)
{
    for (int key = 0; key < TuningTable::keys; ++key)
        if (table.mapped[(size_t) key])
        {
            check (std::isfinite (table.pitch[(size_t) key]), "a mapped key's pitch is not finite");
            check (std::isfinite (table.frequency[(size_t) key]) && table.frequency[(size_t) key] > 0.0,
                   "a mapped key's frequency is not a positive number");
        }
}

const char* knownScale = "known\n3\n200.0\n5/4\n2/1\n";
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    size_t split = 0;
    while (split < size && data[split] != 0)
        ++split;
    const auto scale = juce::String::fromUTF8 (text, (int) split);
    const auto mapping = split + 1 < size ? juce::String::fromUTF8 (text + split + 1, (int) (size - split - 1)) : juce::String();

    TuningState state;
    juce::String error;
    check (state.load (knownScale, {}, error), "the known scale did not load");
    state.update ({});
    const auto before = state.table();

    error = {};
    if (state.load (scale, mapping, error))
    {
        check (error.isEmpty(), "a load that succeeded left a message");
        check (state.name().isNotEmpty(), "a loaded tuning has no name");
        check (state.update ({}), "a loaded table was not handed over");
        checkPlayable (state.table());
    }
    else
    {
        check (error.isNotEmpty(), "a refused load gave no message");
        check (state.scaleText() == knownScale, "a refused load changed the scale");
        check (! state.update ({}), "a refused load handed a table over");
        check (state.table() == before, "a refused load changed the table");
    }

    // The same bytes as a message on the audio side: a table they change is saved with the
    // project and reads back as played.
    juce::MidiBuffer midi;
    if (size > 0 && size < 60000)
        midi.addEvent (juce::MidiMessage::createSysExMessage (data, (int) size), 0);
    state.update (midi);
    checkPlayable (state.table());
    if (const auto keys = state.keyTableText(); keys.isNotEmpty())
    {
        TuningState reopened;
        reopened.restore (state.scaleText(), state.mappingText(), keys);
        reopened.update ({});
        check (reopened.table() == state.table(), "a saved MIDI-tuned table did not read back as played");
    }

    TuningTable table;
    std::array<bool, TuningTable::keys> retuned {};
    applyTuningMessage (data, (int) size, table, &retuned);
    checkPlayable (table);
    return 0;
}
