#pragma once

#include "engine/TuningTable.h"
#include "settings/InstrumentSettings.h"

#include <cstdint>

struct NoteExpression;

// What a synthesis voice needs from the layer that plays it: the block's settings, the glide
// of the mono modes, a counter that orders note starts (the oldest note is stopped first) and
// the frequency of each key.
struct VoiceContext
{
    VoiceSettings settings;
    double glideOffset = 0.0, glideSlope = 0.0; // semitones, semitones per sample
    std::uint64_t noteCounter = 0;
    TuningTable tuning;
    // MPE: each MIDI channel's per-note expression, which that channel's notes follow; null
    // when the layer plays plain MIDI. In the mono modes every voice follows expressionChannel.
    const NoteExpression* expression = nullptr;
    int expressionChannel = -1;
    // Counts the layer's blocks while expression is followed; 0 when it is not.
    std::uint64_t expressionBlock = 0;
    bool carryRotations = true; // tests turn this off to compare with rotations started afresh
};
