#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

// The MPE zones a controller set up: the lower zone (master channel 1, members from 2 up) and
// the upper zone (master channel 16, members from 15 down). The MPE Configuration Message
// (RPN 6 on a master channel) sets or tears down a zone; RPN 0 sets its pitch-bend ranges.
// The user's switch stands for a controller that sends nothing: a lower zone of 15 members.
// The audio thread owns the zones; the switch may be set from any thread.
class MpeZones
{
public:
    static constexpr int lower = 0, upper = 1;
    static constexpr float defaultNoteRange = 48.0f, defaultMasterRange = 2.0f;

    struct Zone
    {
        int members = 0; // 0: no zone
        float noteRange = defaultNoteRange;     // semitones a member channel's full bend reaches
        float masterRange = defaultMasterRange; // the same for the master channel's bend
    };

    void setSwitchedOn (bool on) { switchOn.store (on); }
    bool switchedOn() const { return switchOn.load(); }

    // Audio thread, before the layers play the block: configuration messages and the switch.
    void process (const juce::MidiBuffer& events);
    void handle (const juce::uint8* data, int size);
    void reset(); // no zones, as if nothing had been received; the switch applies again
    // Any thread: the next process() resets first. Zones a controller set up are not saved, so
    // they do not outlive a restored state.
    void requestReset() { resetRequested.store (true); }

    bool active() const { return zones[0].members > 0 || zones[1].members > 0; }
    const Zone& zone (int index) const { return zones[(size_t) index]; }
    int zoneOf (int channel) const;      // channel 0..15; -1 when in no zone
    bool isMaster (int channel) const;   // the master channel of an active zone
    int masterOf (int zone) const { return zone == lower ? 0 : 15; }
    // Moves whenever a zone is set up or torn down, so players can start their channels afresh.
    int configuration() const { return revision; }

private:
    void configure (int zone, int members);
    void setRange (int channel, float semitones);

    std::atomic<bool> switchOn { false };
    std::atomic<bool> resetRequested { false };
    bool switchApplied = false;
    std::array<Zone, 2> zones {};
    struct Parameter
    {
        int msb = 127, lsb = 127; // 127/127: none selected
        int rangeSemitones = -1;  // RPN 0's last coarse value, for a fine value that follows
    };
    std::array<Parameter, 16> parameters {};
    int revision = 0;
};
