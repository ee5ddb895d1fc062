#include <gtest/gtest.h>

#include "SynthTestSupport.h"
#include "core/MpeZones.h"

using namespace test;

// Restoring a state ends the zones a controller set up, as preparing does: they are not part of
// the state. The user's switch is, and stays.
TEST (MpeInstanceProcessor, ControllerZonesEndWithRestoreWhileTheSwitchStays)
{
    const auto configuration = [] (int channel, int members)
    {
        return std::vector<Event> { { 0, juce::MidiMessage::controllerEvent (channel, 101, 0) },
                                    { 0, juce::MidiMessage::controllerEvent (channel, 100, 6) },
                                    { 0, juce::MidiMessage::controllerEvent (channel, 6, members) } };
    };
    for (const bool switchOn : { false, true })
    {
        SCOPED_TRACE (switchOn ? "switch on" : "switch off");
        InstrumentProcessor synth;
        synth.prepareToPlay (48000.0, 256);
        synth.mpe->setSwitchedOn (switchOn);
        render (synth, 256, 256);
        juce::MemoryBlock saved;
        synth.getStateInformation (saved);

        // An upper zone of 5, and the lower zone (the switch's, if on) torn down.
        auto events = configuration (16, 5);
        for (const auto& e : configuration (1, 0))
            events.push_back (e);
        render (synth, 256, 256, events);
        ASSERT_EQ (synth.mpe->zone (MpeZones::upper).members, 5);
        ASSERT_EQ (synth.mpe->zone (MpeZones::lower).members, 0);

        synth.setStateInformation (saved.getData(), (int) saved.getSize());
        render (synth, 256, 256);

        EXPECT_EQ (synth.mpe->switchedOn(), switchOn);
        EXPECT_EQ (synth.mpe->zone (MpeZones::upper).members, 0);
        EXPECT_EQ (synth.mpe->zone (MpeZones::lower).members, switchOn ? 15 : 0);
    }
}
