#pragma once

// The instrument as the command-line tools play it: the headless core with its settings and
// sound library, and no plug-in around it.

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/Instrument.h"
#include "core/ValueTable.h"
#include "engine/BankLibrary.h"
#include "presets/StoredSound.h"

#include <atomic>
#include <vector>

namespace tools
{
// Starts on factory sound 0, as a new plug-in instance does. Values set here land on the
// floats the plug-in's parameters would hold, and a MIDI program change (after bank select)
// chooses a sound as the plug-in does, so a render sounds as the plug-in plays.
class InstrumentPlayer : public BankReceiver
{
public:
    // `firstSound`: false leaves every parameter at its default, as a plug-in instance is
    // before its host chooses a program.
    explicit InstrumentPlayer (bool firstSound = true);
    ~InstrumentPlayer() override;

    // The process-wide bank loader hands the instrument its banks.
    void receiveBanks (const std::array<tsf*, 4>& loaded, bool direct) override { instrument.receiveBanks (loaded, direct); }

    // Factory sounds, then the user library.
    int programCount() const;
    juce::String programName (int index) const;
    juce::String category (int index) const;
    void chooseProgram (int index); // clamped
    int currentProgram() const { return program; }

    // A parameter by identifier, at a raw (denormalised) value. False, with a message, for an
    // unknown identifier or a value outside the parameter's range.
    bool setParameter (const juce::String& id, float rawValue, juce::String& error);
    float value (const juce::String& id) const; // 0 for an unknown identifier

    // Appends a library file as it is written: its sound i becomes program 500 + old count + i.
    bool addLibrary (const juce::File& file, juce::String& message);
    // Writes the current sound alone, or every factory and user sound.
    bool exportLibrary (const juce::File& file, bool currentSoundOnly, juce::String& message);

    void setNonRealtime (bool offline) { host.nonRealtime = offline; }
    // What a host would report for the following blocks: tempo, transport, offline.
    void setHostFacts (const HostFacts& facts) { host = facts; }
    // The settings the next block plays, as process() reads them.
    InstrumentValues currentValues() const;
    void prepare (double sampleRate, int blockSize);
    void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi);

    Instrument instrument;

private:
    StoredSound sound (int index) const;
    void programChanges (const juce::MidiBuffer& midi);

    ValueTable values;
    InstrumentValues blockValues;
    unsigned blockValuesCopied = 0; // the table's revision blockValues holds
    HostFacts host;
    int program = 0;
    int bankMsb[16] {}, bankLsb[16] {};
    juce::CriticalSection libraryLock;
    std::vector<StoredSound> library;
    std::atomic<int> libraryRevision { 0 };

    JUCE_DECLARE_NON_COPYABLE (InstrumentPlayer)
};
} // namespace tools
