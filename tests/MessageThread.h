#pragma once

#include "plugin/MidiControl.h"
#include "plugin/InstrumentProcessor.h"

#include <functional>

// What MessageManager::runDispatchLoopUntil uses; that call is compiled out without modal loops.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace test
{
// Runs the message loop (timers included) until `done` answers true, two seconds at most.
inline bool runMessagesUntil (const std::function<bool()>& done)
{
    const auto end = juce::Time::getMillisecondCounter() + 2000;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }
    return true;
}

// Lets the message thread report a sound a program change chose on the audio thread, as it
// does right after the block.
inline bool reported (InstrumentProcessor& synth)
{
    return runMessagesUntil ([&synth] { return ! synth.midiControl->soundUnreported(); });
}
} // namespace test
