#pragma once

// One MIDI channel's expression under MPE, as the notes on that channel follow it.
struct NoteExpression
{
    double bend = 0.0;     // semitones: the note's own bend plus its zone's
    float pressure = 0.0f; // 0 .. 1
    float slide = 0.0f;    // -1 .. 1: controller 74 around its centre
};
