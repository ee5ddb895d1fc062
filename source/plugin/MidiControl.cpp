/*
 * Turns incoming controller and program change messages into parameter moves and sound choices.
 * handle() reads each block: a controller is either learned for the waiting parameter or moves the
 * one it is bound to, while a program change picks a factory or library sound, plays it at once
 * and publishes its values under a sequence counter. reportSound(), run by a timer and by the
 * processor's own report, later copies those values out and tells the host. forVoices() builds the
 * stream without the controllers that bindings have claimed. Bindings travel through writeState(),
 * readState() and restore(), with readState() leaving the live ones untouched.
 */
#include "plugin/MidiControl.h"

#include "core/MpeZones.h"

#include "plugin/InstrumentProcessor.h"

namespace
{
const juce::Identifier learnTag ("MidiLearn");
const juce::Identifier bindingTag ("Binding");
const juce::Identifier controllerAttribute ("controller");
const juce::Identifier parameterAttribute ("parameter");

constexpr int bankSelectMsb = 0, bankSelectLsb = 32;
} // namespace

MidiControl::MidiControl (InstrumentProcessor& owner) : synth (owner)
{
    for (auto& b : bindings)
        b.store (none);
    // Tools that render without a message loop play a chosen sound without reporting it.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimerHz (30);
}

// Stops the callbacks while the members that reportSound() reads still exist.
MidiControl::~MidiControl() { stopTimer(); }

// Reserved numbers are neither learned nor restored from a state, and forVoices() still passes
// them on to the voices.
bool MidiControl::isReserved (int controller)
{
    // Data entry (6, 38) and the parameter numbers (100, 101) carry RPN messages, such as an
    // MPE controller's zone set-up, whether MPE is on or not.
    return controller == bankSelectMsb || controller == bankSelectLsb || controller == 1 || controller == 33
           || controller == 64 || controller == 6 || controller == 38 || controller == 100 || controller == 101
           || controller >= 120;
}

// With MPE on, slide keeps its meaning.
bool MidiControl::takenByMpe (int controller)
{
    // This tests the number alone; callers combine it with the MPE switch, so CC 74 can be learned
    // while MPE is off.
    return controller == 74;
}

// Written by hand, so a change to isReserved() or takenByMpe() needs the matching change in this
// text.
juce::String MidiControl::reservedDescription()
{
    return "bank select, mod wheel, sustain, CC 120-127,\n"
           "RPN parameter numbers and data entry (CC 6, 38, 100, 101);\n"
           "with MPE on, slide (CC 74)";
}

// For example, controller 7 in high resolution gives "CC 7/39 (14-bit)", since the fine half sits
// 32 above the coarse one.
juce::String MidiControl::describe (int controller, bool highResolution)
{
    if (highResolution && controller < 32)
        return "CC " + juce::String (controller) + "/" + juce::String (controller + 32) + " (14-bit)";
    return "CC " + juce::String (controller);
}

void MidiControl::handle (const juce::MidiBuffer& midi)
{
    // A change that found the library busy is retried before this block's own messages, so a newer
    // program change still wins. The slot is cleared first because programChange() fills it again
    // if the lock is still taken. Channel -1 marks the number as a finished index, to which no
    // bank may be added.
    if (pendingProgram != none)
    {
        const int program = pendingProgram;
        pendingProgram = none;
        programChange (-1, program);
    }

    for (const auto metadata : midi)
    {
        // Raw bytes: a MidiMessage made for a SysEx event would allocate.
        if (metadata.numBytes < 2)
            continue;
        // The channel counts from 0 to 15 and indexes the bank arrays directly.
        const int status = metadata.data[0] & 0xf0, channel = metadata.data[0] & 0x0f;
        if (status == 0xb0 && metadata.numBytes >= 3)
            controller (channel, metadata.data[1] & 0x7f, metadata.data[2] & 0x7f);
        else if (status == 0xc0)
            programChange (channel, metadata.data[1] & 0x7f);
    }
}

// Reserves the buffer ahead of playing, so that forVoices() need not allocate for blocks that fit
// in it.
void MidiControl::prepare() { voiceMidi.ensureSize (32768); }

// The result refers to a member buffer and holds only until the next call, which clears it.
const juce::MidiBuffer& MidiControl::forVoices (const juce::MidiBuffer& midi)
{
    voiceMidi.clear();
    for (const auto metadata : midi)
    {
        // Channel messages have at most three bytes, so this leaves out longer SysEx events.
        if (metadata.numBytes > 3)
            continue;
        if ((metadata.data[0] & 0xf0) == 0xb0 && metadata.numBytes == 3 && takes (metadata.data[1] & 0x7f))
            continue;
        voiceMidi.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
    }
    return voiceMidi;
}

bool MidiControl::takes (int number) const
{
    if (isReserved (number) || (takenByMpe (number) && (synth.mpe->active() || synth.mpe->switchedOn())))
        return false;
    if (bindings[(size_t) number].load() != none)
        return true;
    // The fine half goes with its coarse controller: CC 39 is taken when CC 7 is bound, even with
    // no binding of its own.
    return number >= 32 && number < 64 && bindings[(size_t) (number - 32)].load() != none;
}

void MidiControl::controller (int channel, int number, int value)
{
    // Both bank selects are handled ahead of the reserved test, which would discard them. They
    // only store a value per channel; the next program change on that channel uses it.
    if (number == bankSelectMsb)
    {
        bankMsb[channel] = value;
        return;
    }
    if (number == bankSelectLsb)
    {
        bankLsb[channel] = value;
        return;
    }
    if (isReserved (number) || (takenByMpe (number) && (synth.mpe->active() || synth.mpe->switchedOn())))
        return;

    if (const int target = learnTarget.load(); target != none)
    {
        // An LSB right after the MSB it belongs to is part of the controller just learned.
        const bool lsbOfLearned = number >= 32 && number < 64 && controllerFor (target) == number - 32;
        int expected = target;
        // The exchange succeeds only if the target is still the one read above. If learning was
        // cancelled or moved to another parameter meanwhile, nothing is bound and the message acts
        // as an ordinary controller move.
        if (! lsbOfLearned && learnTarget.compare_exchange_strong (expected, none))
        {
            bind (number, target);
            return;
        }
    }

    if (number < 32)
    {
        // Kept even when the controller is unbound, because the fine half needs it later. Once a
        // pair is known, the coarse value counts as the upper seven bits: 64 gives 8192 / 16383,
        // about 0.500, where a plain controller gives 64 / 127, about 0.504.
        coarse[number] = value;
        if (const int parameter = bindings[(size_t) number].load(); parameter != none)
            moveParameter (parameter, paired[(size_t) number].load() ? (float) (value << 7) / 16383.0f
                                                                     : (float) value / 127.0f);
        return;
    }
    if (number < 64 && bindings[(size_t) number].load() == none)
    {
        // The fine half of a 14-bit pair, when its coarse controller is bound.
        const int msb = number - 32;
        if (const int parameter = bindings[(size_t) msb].load(); parameter != none)
        {
            // The first fine message marks the pair as 14-bit, and only that one raises the change
            // count. Coarse 64 with fine 32 then gives 8224 / 16383, about 0.502.
            if (! paired[(size_t) msb].exchange (true))
                changes.fetch_add (1);
            moveParameter (parameter, (float) ((coarse[msb] << 7) | value) / 16383.0f);
        }
        return;
    }
    // Reached by controllers from 64 up, and by those from 32 to 63 that have a binding of their
    // own and so act as plain 7-bit controllers.
    if (const int parameter = bindings[(size_t) number].load(); parameter != none)
        moveParameter (parameter, (float) value / 127.0f);
}

void MidiControl::moveParameter (int parameterIndex, float normalised)
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (synth.getParameters()[parameterIndex]);
    if (parameter == nullptr)
        return;
    // Discrete parameters land on the step the value rounds to; an unchanged value is not
    // reported again, so a controller at rest sends the host nothing.
    const float held = parameter->convertTo0to1 (parameter->convertFrom0to1 (normalised));
    if (held != parameter->getValue())
        parameter->setValueNotifyingHost (held);
}

// With bank MSB 1, program 5 becomes index 133. Indices below factoryCount are factory sounds and
// need no lock; the rest count on into the user library.
void MidiControl::programChange (int channel, int program)
{
    // Bank select MSB counts banks of 128 sounds; the LSB stays 0, any other bank is past the list.
    if (channel >= 0 && bankLsb[channel] != 0)
        return;
    const int index = channel < 0 ? program : bankMsb[channel] * 128 + program;

    // A sound chosen here replaces one still waiting for the library: the newest change wins.
    if (index < InstrumentProcessor::factoryCount)
    {
        pendingProgram = none;
        choose ((*synth.factorySounds)[(size_t) index], index);
        return;
    }

    // The user library is guarded by a lock the message thread holds only while it counts or
    // copies sounds: if it is busy now, the change waits for the next block.
    const juce::ScopedTryLock lock (synth.libraryLock);
    if (! lock.isLocked())
    {
        pendingProgram = index;
        return;
    }
    const auto user = (size_t) (index - InstrumentProcessor::factoryCount);
    if (user >= synth.librarySounds.size())
        return; // past the last sound
    pendingProgram = none;
    // The lock is held until choose() returns, as the sound is a reference into a library that
    // restoring a state replaces.
    choose (synth.librarySounds[user], index);
}

void MidiControl::choose (const StoredSound& sound, int index)
{
    auto& played = *synth.playedValues;
    played.resolve (sound, chosen);
    played.play (chosen);
    synth.currentProgram.store (index);

    // An odd sequence means the values are being written, an even one that they are complete: 4
    // becomes 5 during the copy and 6 after it. The release fence keeps the value stores from
    // appearing before the odd number, and the final release store publishes them all. This allows
    // a single writer at a time.
    const unsigned sequence = soundSequence.load (std::memory_order_relaxed);
    soundSequence.store (sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    for (size_t s = 0; s < (size_t) PlayedValues::slotCount; ++s)
    {
        soundValues[s].store (chosen.normalised[s], std::memory_order_relaxed);
        soundWritten[s].store (chosen.written[s], std::memory_order_relaxed);
    }
    soundProgram.store (index, std::memory_order_relaxed);
    soundSequence.store (sequence + 2, std::memory_order_release);
}

void MidiControl::learn (int parameterIndex)
{
    learnTarget.store (parameterIndex);
    changes.fetch_add (1);
}

void MidiControl::cancelLearning()
{
    learnTarget.store (none);
    changes.fetch_add (1);
}

// Keeps one controller per parameter by clearing the parameter's old slot before setting the new
// one. A parameter previously held by this controller loses it. The 14-bit mark is reset before
// the binding appears, so the controller starts as 7-bit until a fine message arrives.
void MidiControl::bind (int controller, int parameterIndex)
{
    if (! isController (controller))
        return;
    for (auto& b : bindings)
    {
        int bound = parameterIndex;
        b.compare_exchange_strong (bound, none);
    }
    if (controller < 32)
        paired[(size_t) controller].store (false);
    bindings[(size_t) controller].store (parameterIndex);
    changes.fetch_add (1);
}

void MidiControl::forget (int parameterIndex)
{
    for (auto& b : bindings)
    {
        // A fresh copy for each slot, because a failed exchange overwrites it with the slot's
        // content.
        int bound = parameterIndex;
        b.compare_exchange_strong (bound, none);
    }
    int learning = parameterIndex;
    learnTarget.compare_exchange_strong (learning, none);
    changes.fetch_add (1);
}

void MidiControl::forgetAll()
{
    for (auto& b : bindings)
        b.store (none);
    learnTarget.store (none);
    changes.fetch_add (1);
}

int MidiControl::controllerFor (int parameterIndex) const
{
    // Without this test, none would match the first unbound slot and return its number.
    if (parameterIndex == none)
        return none;
    for (int c = 0; c < controllerCount; ++c)
        if (bindings[(size_t) c].load() == parameterIndex)
            return c;
    return none;
}

bool MidiControl::highResolution (int controller) const
{
    return controller >= 0 && controller < 32 && paired[(size_t) controller].load();
}

void MidiControl::writeState (juce::ValueTree& state) const
{
    state.removeChild (state.getChildWithName (learnTag), nullptr);
    juce::ValueTree learned (learnTag);
    const auto& parameters = synth.getParameters();
    // Unbound slots are skipped because juce::Array returns a null pointer for an index outside
    // the list. The parameter is saved by identifier, not index, so the binding survives a change
    // in parameter order. The 14-bit mark is not saved; the next fine message sets it again.
    for (int c = 0; c < controllerCount; ++c)
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[bindings[(size_t) c].load()]))
        {
            juce::ValueTree binding (bindingTag);
            binding.setProperty (controllerAttribute, c, nullptr);
            binding.setProperty (parameterAttribute, parameter->paramID, nullptr);
            learned.appendChild (binding, nullptr);
        }
    if (learned.getNumChildren() > 0)
        state.appendChild (learned, nullptr);
}

MidiControl::Bindings MidiControl::readState (juce::ValueTree& state) const
{
    Bindings restored;
    restored.fill (none);
    const auto learned = state.getChildWithName (learnTag);
    if (! learned.isValid())
        return restored;

    const auto& parameters = synth.getParameters();
    for (const auto& binding : learned)
    {
        if (! binding.hasType (bindingTag))
            continue;
        const auto& number = binding.getProperty (controllerAttribute);
        if (! (number.isInt() || number.isInt64() || number.isString()))
            continue;
        const auto text = number.toString();
        // Admits one to three digits only, so "-1" and "7.5" are refused and the conversion cannot
        // overflow.
        if (! text.containsOnly ("0123456789") || text.isEmpty() || text.length() > 3)
            continue;
        const int controller = text.getIntValue();
        if (! isController (controller) || isReserved (controller))
            continue;
        const auto id = binding.getProperty (parameterAttribute).toString();
        for (int i = 0; i < parameters.size(); ++i)
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]); ranged != nullptr && ranged->paramID == id)
            {
                // One controller per parameter: the later entry wins.
                for (auto& other : restored)
                    if (other == i)
                        other = none;
                restored[(size_t) controller] = i;
            }
    }
    state.removeChild (learned, nullptr);
    return restored;
}

void MidiControl::restore (const Bindings& restored)
{
    for (int c = 0; c < controllerCount; ++c)
    {
        bindings[(size_t) c].store (restored[(size_t) c]);
        if (c < 32)
            paired[(size_t) c].store (false);
    }
    learnTarget.store (none);
    changes.fetch_add (1);
}

void MidiControl::reportSound()
{
    const unsigned sequence = soundSequence.load (std::memory_order_acquire);
    // If several sounds were chosen since the last call, only the newest is reported.
    if ((sequence & 1) != 0 || sequence == soundReported.load())
        return; // being written, or told already
    for (size_t s = 0; s < (size_t) PlayedValues::slotCount; ++s)
    {
        toReport.normalised[s] = soundValues[s].load (std::memory_order_relaxed);
        toReport.written[s] = soundWritten[s].load (std::memory_order_relaxed);
    }
    const int program = soundProgram.load (std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_acquire);
    // An unchanged sequence proves the copy is not a mix of two sounds. On a mismatch
    // soundReported stays as it was, so the next call tries again.
    if (soundSequence.load (std::memory_order_relaxed) != sequence)
        return; // a newer one came meanwhile: the next call reads that
    soundReported.store (sequence);

    synth.playedValues->report (toReport);
    // The layers' SoundFont presets follow as the browser's choice applies them; the loader
    // prepares them, so the audio thread only takes them over.
    synth.restoreRecordedPresets (synth.libraryPatch (program).recordedPresets);
    // The host's program display follows.
    synth.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
}

void MidiControl::forgetUnreportedSound()
{
    // Rounding down to even matters during a write: at 7 this stores 6, and the finished sound at
    // 8 is still reported.
    soundReported.store (soundSequence.load() & ~1u);
}

void MidiControl::timerCallback() { reportSound(); }
