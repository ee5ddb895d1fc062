/*
 * Gives a group of parameters the AudioProcessor it must belong to: the layout passed in is moved
 * into a value tree state that registers its parameters with this processor. A test then walks
 * them in order through getParameters(), or looks one up by identifier through the public tree.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A do-nothing processor that only holds a parameter tree, for testing one group of
// parameters on its own.
class ParameterHost : public juce::AudioProcessor
{
public:
    explicit ParameterHost (juce::AudioProcessorValueTreeState::ParameterLayout layout)
        : parameters (*this, nullptr, "state", std::move (layout))
    {
    }

    const juce::String getName() const override { return "ParameterHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Built with *this in the constructor's initialiser list, which works because the
    // AudioProcessor base is complete by then. The nullptr there means that changes are not
    // recorded for undo.
    juce::AudioProcessorValueTreeState parameters;
};
