#include "StringLinePool.h"

#include <juce_core/juce_core.h>

#include <algorithm>

StringLinePool::StringLinePool (int voices)
    : count (std::max (0, voices)), pages ((std::size_t) count * 4 * stringLineLength * sizeof (float))
{
}

StringLinePool::Lines StringLinePool::linesFor (int voice) const
{
    jassert (voice >= 0 && voice < count);
    return reinterpret_cast<Lines> (static_cast<float*> (pages.data()) + (std::size_t) voice * 4 * stringLineLength);
}
