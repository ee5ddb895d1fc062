#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <map>

// One stored sound: factory row, user-library entry or preset-file entry.
struct StoredSound
{
    juce::String name;
    juce::String category;
    std::array<float, 20> parameters {}; // in the order of soundParams
    std::map<juce::String, float> fx;
    int sampleProgram = -1;
    std::array<float, 3> performance { 0.0f, 24.0f, 0.0f }; // playMode, polyphony, portamento
    std::map<juce::String, float> layers;
    std::map<juce::String, float> arpeggiator;
    bool customEnvelope = false;
    float editModulation = 0.0f;
    juce::String recordedPresets; // the layers' SoundFont preset choices as the state keeps them; "": the slots' own
};
