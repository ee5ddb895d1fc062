#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/PlayedValues.h"

#include <array>
#include <atomic>

class InstrumentProcessor;

// What the instrument does with controller and program messages beyond playing them: a
// program change (after bank select) chooses a sound, and controllers bound by MIDI learn
// move their parameters as the host sees them. The audio thread calls handle() before the
// block reads its settings; it allocates nothing and waits for nothing. A sound chosen there
// plays at once and reaches the parameters (the host and the editor) from the message thread
// right after. Binding, forgetting and the state are message-thread or host-thread calls.
class MidiControl : private juce::Timer
{
public:
    static constexpr int controllerCount = 128;
    static constexpr int none = -1;

    explicit MidiControl (InstrumentProcessor& owner);
    ~MidiControl() override;

    // Audio thread, at the start of a block. A program change takes effect for the whole
    // block, as a sound chosen in the editor just before it would.
    void handle (const juce::MidiBuffer& midi);
    // The block's short events less the controllers a binding took, so a learned knob moves
    // only its parameter and the voices do not read it too (as volume, pan, ...). Audio
    // thread, after handle(); SysEx is left out. prepare() sizes the buffer beforehand.
    void prepare();
    const juce::MidiBuffer& forVoices (const juce::MidiBuffer& midi);

    // Controllers the instrument plays itself: bank select, mod wheel, sustain, the parameter
    // numbers and data entry (RPN/NRPN, which set up MPE zones whatever the mode) and the
    // channel-mode messages. Learning passes over them.
    static bool isReserved (int controller);
    static bool takenByMpe (int controller);
    static juce::String reservedDescription(); // a few short lines

    // Learning: the next controller that arrives, other than a reserved one, binds to the
    // parameter (an index into the processor's parameter list).
    void learn (int parameterIndex);
    void cancelLearning();
    int learning() const { return learnTarget.load(); }

    void bind (int controller, int parameterIndex); // replaces what either had before
    void forget (int parameterIndex);
    void forgetAll();
    int controllerFor (int parameterIndex) const; // none if unbound
    int parameterFor (int controller) const { return isController (controller) ? bindings[(size_t) controller].load() : none; }
    bool highResolution (int controller) const; // a 14-bit pair was seen for it
    // Counts every change of bindings or learning, so views know to refresh.
    int revision() const { return changes.load(); }

    // Plug-in state: a "MidiLearn" child with one "Binding" per bound controller; none when
    // nothing is bound, so such a state reads as it always did.
    void writeState (juce::ValueTree& state) const;
    // Reads the bindings of `state` (none if it has no "MidiLearn" child) and takes the child
    // out of the tree. Entries naming no parameter, a reserved or unknown controller are left out.
    using Bindings = std::array<int, controllerCount>;
    Bindings readState (juce::ValueTree& state) const;
    void restore (const Bindings& restored);

    // Message thread: writes a sound chosen by MIDI into the parameters if it has not been yet.
    // A timer does it; whoever reads or replaces every parameter first may call it too.
    void reportSound();
    bool soundUnreported() const { return soundSequence.load() != soundReported.load(); }
    // A state replaced the parameters: a sound chosen before it is not reported.
    void forgetUnreportedSound();

    // "CC 74", "CC 7/39 (14-bit)"
    static juce::String describe (int controller, bool highResolution);

private:
    static bool isController (int controller) { return controller >= 0 && controller < controllerCount; }
    void controller (int channel, int number, int value);
    bool takes (int number) const; // a binding (or its coarse half's) moves a parameter with it
    void programChange (int channel, int program);
    void choose (const StoredSound& sound, int index);
    void moveParameter (int parameterIndex, float normalised);
    void timerCallback() override;

    InstrumentProcessor& synth;
    std::array<std::atomic<int>, controllerCount> bindings;
    std::atomic<int> learnTarget { none };
    std::atomic<int> changes { 0 };

    // Audio thread only
    int bankMsb[16] {}, bankLsb[16] {};
    int pendingProgram = none; // a user sound whose library was busy: tried again next block, unless a newer change came
    PlayedValues::Sound chosen; // the sound being chosen
    int coarse[32] {};
    std::array<std::atomic<bool>, 32> paired {}; // the controller's LSB (number + 32) has arrived

    // The last sound chosen, handed to the message thread: the audio thread makes the count odd
    // while it writes, so a reader that sees it odd or changed reads again later.
    std::atomic<unsigned> soundSequence { 0 };
    std::atomic<unsigned> soundReported { 0 };
    std::array<std::atomic<float>, PlayedValues::slotCount> soundValues {};
    std::array<std::atomic<bool>, PlayedValues::slotCount> soundWritten {};
    std::atomic<int> soundProgram { 0 }; // the index of the sound those values are
    PlayedValues::Sound toReport; // message thread
    juce::MidiBuffer voiceMidi;

    JUCE_DECLARE_NON_COPYABLE (MidiControl)
};
