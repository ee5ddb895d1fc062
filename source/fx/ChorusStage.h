#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

// The processor's own chorus stage. Its arithmetic is that of juce::dsp::Chorus<float>
// (sine LFO, linearly interpolated modulated delay with feedback, linear dry/wet mix), step
// for step, so it sounds the same; owning the LFO lets a silent block move the LFO and the
// ramps on without running the delay, and the line is read without a division per sample.
// At a mix of 0 the delay still runs unheard: its line and feedback must be where they would
// be when the mix is raised.
class ChorusStage
{
public:
    ChorusStage();

    void prepare (double newSampleRate, int maximumBlockSize);
    void reset();

    void setRate (float hz);
    void setDepth (float newDepth);
    void setCentreDelay (float milliseconds);
    void setFeedback (float newFeedback);
    void setMix (float newMix);

    // Two channels in place; numSamples must not exceed the prepared block size.
    void process (float* left, float* right, int numSamples);

    // Two channels in place, in chunks of the prepared block size: a host may send more.
    void processBlock (float* left, float* right, int numSamples);

    // Tests turn this off to compare resting with the full computation.
    bool skipSilence = true;

private:
    static constexpr float maxDepth = 1.0f, maxCentreDelayMs = 100.0f, oscVolumeMultiplier = 0.5f,
                           maximumDelayModulation = 20.0f;

    void update();
    void fillDelayTimes (int numSamples, bool heard);
    void rest (int numSamples);
    static float advancePhase (float& at, float increment);

    double sampleRate = 44100.0;
    int blockSize = 1; // what prepare() sized the scratch for
    float lfoSampleRate = 44100.0f; // the LFO counts in single precision
    float rate = 1.0f, depth = 0.25f, feedback = 0.0f, mix = 0.5f, centreDelay = 7.0f;

    // LFO
    float phase = 0.0f;
    juce::SmoothedValue<float> frequency { 440.0f };

    // Modulated delay
    juce::AudioBuffer<float> line;
    int lineSize = 4;
    int position = 0; // write and read position, stepping backwards
    float lastOutput[2] {};
    juce::SmoothedValue<float> oscVolume;
    juce::SmoothedValue<float> feedbackVolume[2];
    juce::AudioBuffer<float> delayTimes;

    // Dry/wet mix: juce::dsp::DryWetMixer's linear rule and 50 ms ramps, owned so that a mix
    // resting at 0, whose wet part is never heard, leaves the block as it came.
    juce::SmoothedValue<float> dryGain, wetGain;
    juce::AudioBuffer<float> dry;
    bool wetHeard() const;
    void mixDryAndWet (float* left, float* right, int numSamples);

    int quietSamples = 0;  // below-floor samples written to the line in a row
    bool resting = false;  // line cleared; delay skipped while the input stays silent
};
