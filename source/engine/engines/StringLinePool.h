#pragma once

#include "engine/ZeroPages.h"
#include "engine/engines/PluckedStringsEngine.h"

#include <cstddef>

// The Plucked Strings engine's state for a pool of voices: each voice's four delay lines
// (4 x 16384 floats, 256 KiB a voice). Only that engine reads or writes them, so they live here,
// owned by the voices' layer, rather than inside every voice.
//
// Any voice of a layer may become a string at any moment on the audio thread (a program change,
// an automated engine, a layer switching factory sounds), so the lines must exist without an
// allocation there. They are zero pages mapped in one piece when the pool is made (ZeroPages,
// message thread), neither resident nor committed until a plucked note first writes them: a
// layer that never plays a string holds address space for them, not memory; one that does
// holds the pages its notes have written, as the lines inside the voice did.
//
// Line contents never leak from note to note: a note reads only what it has filled or written
// itself (Voice::fillStringLinesFor), so the pages need no clearing and any slot would do; voice
// i simply keeps slot i.
class StringLinePool
{
public:
    using Lines = float (*)[stringLineLength]; // a voice's four lines

    explicit StringLinePool (int voices);

    int voices() const { return count; }
    Lines linesFor (int voice) const;

    std::size_t bytes() const { return pages.size(); }
    std::size_t residentBytes() const { return pages.residentBytes(); } // message thread, tests

private:
    int count;
    ZeroPages pages;
};
