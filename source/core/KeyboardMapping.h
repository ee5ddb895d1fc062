#pragma once

#include <juce_core/juce_core.h>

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
    int octaveDegree = 0;                   // the degree one repeat of the pattern moves by; 0: the scale's octave
    std::vector<int> degrees;               // per entry: the scale degree, or -1 for a key that plays nothing
    std::vector<int> degreeLines;           // the line of each entry, for messages
    int octaveDegreeLine = 0;

    // Reads the text of a .kbm file. On failure returns false, leaves `out` as it was and puts
    // the line and the problem into `error`.
    static bool parse (const juce::String& text, KeyboardMapping& out, juce::String& error);
};
