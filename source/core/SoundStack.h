#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

#include "core/SoundLayer.h"

// The four sound layers, each transposed and shaped by its mix column and summed. Layer 1 plays
// the current sound; layers 2 to 4 play whatever settings their owner gives them.
class SoundStack
{
public:
    void prepare (double sampleRate, int blockSize);

    // `programs`: the sound each layer plays (a change resets that layer). Every layer's
    // settings for the block are set before.
    void render (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& events, const StackSettings& mix,
                 const std::array<int, layerCount>& programs, bool offline);

    void forgetTranspositions(); // each layer starts afresh at the next block

    void receiveBanks (const std::array<tsf*, 4>& loaded, bool direct);
    void adoptLoadedBanks();

    std::array<SoundLayer, layerCount> layers;

private:
    int programSeen[layerCount] { -1, -1, -1, -1 };
    int transposeSeen[layerCount] { 999, 999, 999, 999 };
    bool onSeen[layerCount] {};
    juce::AudioBuffer<float> layerBuffer;
    juce::MidiBuffer layerMidi;
};
