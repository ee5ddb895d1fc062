#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <vector>

// Which scale degree each key plays and where the scale sits, as a Scala .kbm file gives it.
// The default puts degree 0 on middle C at its equal-tempered frequency and maps every key in
// order.
struct KeyboardMapping
{
    int size = 0;                           // keys per repeat of the pattern; 0: every key the next degree
    int firstKey = 0, lastKey = 127;        // keys outside play nothing
    int middleKey = 60;                     // the key of the pattern's first entry
    int referenceKey = 60;                  // the key tuned to referenceFrequency
    double referenceFrequency = 261.6255653005986; // C4 in equal temperament
    int octaveDegree = 0;                   // one repeat of the pattern moves up by this degree's pitch; 0: the scale's period
    std::vector<int> degrees;               // per entry: the scale degree (any whole number), or unmapped
    std::vector<int> degreeLines;           // the line of each entry, for messages; 0 for one left out
    int octaveDegreeLine = 0, referenceFrequencyLine = 0;

    static constexpr int unmapped = std::numeric_limits<int>::min(); // an "x" entry: the key plays nothing

    // Reads the text of a .kbm file. On failure returns false, leaves `out` as it was and puts
    // the line and the problem into `error`.
    static bool parse (const juce::String& text, KeyboardMapping& out, juce::String& error);
};
