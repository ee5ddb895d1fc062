#include "core/MpeZones.h"

void MpeZones::process (const juce::MidiBuffer& events)
{
    if (resetRequested.exchange (false))
        reset();
    if (const bool on = switchOn.load (std::memory_order_relaxed); on != switchApplied)
    {
        switchApplied = on;
        if (on)
        {
            if (! active())
                configure (lower, 15);
        }
        else
        {
            configure (lower, 0);
            configure (upper, 0);
        }
    }

    for (const auto metadata : events)
        handle (metadata.data, metadata.numBytes);
}

void MpeZones::reset()
{
    zones = {};
    parameters = {};
    switchApplied = false;
    ++revision;
}

void MpeZones::handle (const juce::uint8* data, int size)
{
    if (size != 3 || (data[0] & 0xf0) != 0xb0)
        return;
    const int channel = data[0] & 0x0f;
    const int value = data[2] & 0x7f;
    auto& p = parameters[(size_t) channel];
    switch (data[1])
    {
        case 101: p.msb = value; p.rangeSemitones = -1; break;
        case 100: p.lsb = value; p.rangeSemitones = -1; break;
        case 99: case 98: p.msb = p.lsb = 127; break; // an NRPN deselects the RPN
        case 6:
            if (p.msb == 0 && p.lsb == 6)
            {
                if (channel == 0 || channel == 15)
                    configure (channel == 0 ? lower : upper, value);
            }
            else if (p.msb == 0 && p.lsb == 0)
            {
                p.rangeSemitones = value;
                setRange (channel, (float) value);
            }
            break;
        case 38:
            if (p.msb == 0 && p.lsb == 0 && p.rangeSemitones >= 0)
                setRange (channel, (float) p.rangeSemitones + juce::jmin (value, 99) / 100.0f);
            break;
        default: break;
    }
}

// A new zone takes the default ranges and shrinks the other zone where they would overlap;
// a zone left without members is gone.
void MpeZones::configure (int index, int members)
{
    members = juce::jlimit (0, 15, members);
    auto& zone = zones[(size_t) index];
    zone = Zone {};
    zone.members = members;
    auto& other = zones[(size_t) (1 - index)];
    if (members > 0 && other.members > 14 - members)
        other.members = juce::jmax (0, 14 - members);
    ++revision;
}

void MpeZones::setRange (int channel, float semitones)
{
    const int index = zoneOf (channel);
    if (index < 0)
        return;
    auto& zone = zones[(size_t) index];
    (isMaster (channel) ? zone.masterRange : zone.noteRange) = juce::jlimit (0.0f, 96.0f, semitones);
}

int MpeZones::zoneOf (int channel) const
{
    if (zones[0].members > 0 && channel >= 0 && channel <= zones[0].members)
        return lower;
    if (zones[1].members > 0 && channel <= 15 && channel >= 15 - zones[1].members)
        return upper;
    return -1;
}

bool MpeZones::isMaster (int channel) const
{
    const int index = zoneOf (channel);
    return index >= 0 && channel == masterOf (index);
}
