#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

#include "engine/NoteExpression.h"
#include "engine/VoiceContext.h"

class MpeZones;

// One layer's per-channel expression while MPE zones are set up: each channel's pitch bend,
// pressure and slide (controller 74), kept in the order the layer plays its events, and the
// bend of the zone's master channel added to every channel of the zone. Without zones it
// takes nothing and the layer plays MIDI as it always has.
class LayerExpression
{
public:
    explicit LayerExpression (VoiceContext& voices) : context (voices) {}

    void follow (const MpeZones* followed) { zones = followed; }

    // Before the layer plays a block: tells its voices whether they follow expression.
    void beginBlock();
    bool active() const { return context.expression != nullptr; }

    // Takes the message if it is expression under MPE; the layer then passes it on no further.
    bool take (const juce::MidiMessage& message);
    // Whether the message is expression under MPE: what take() takes.
    bool wants (const juce::MidiMessage& message) const;

    const NoteExpression& channel (int c) const { return expression[(size_t) c]; }
    // The master channel (0..15) of the zone `c` belongs to, or -1.
    int masterFor (int c) const;
    int zoneMembers (int c) const; // members of the zone whose master `c` is; 0 if none

    bool shapedBank = false; // the bank player's channel volumes follow pressure

private:
    void reset();
    void update (int c);

    VoiceContext& context;
    const MpeZones* zones = nullptr;
    int configurationSeen = -1;
    std::uint64_t blocks = 0;
    std::array<int, 16> wheel {};
    std::array<float, 16> pressure {}, slide {};
    std::array<NoteExpression, 16> expression {};
};
