#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

struct ChainSettings;
struct PreSettings;
struct MasterStages;

// Everything after the voices, one stage after another in a fixed order: DC blocker,
// dynamics, EQ, filter, drive, colour (with the DC blocker that follows them), chorus,
// modulation, delay, reverb, shaper, ambient space, gain and clip.
// The stages live behind a pointer so the processor's header does not carry them: editing a
// stage rebuilds the chain, not everything that includes the processor.
class MasterChain
{
public:
    MasterChain();
    ~MasterChain();

    // Sizes every line and resets every stage; `gain` is where the master gain starts.
    void prepare (double sampleRate, int blockSize, float gain);

    // Runs every stage over the block's first two channels in place. A non-finite sample
    // never leaves: it becomes silence and every memory starts again from silence.
    void process (juce::AudioBuffer<float>& buffer, const ChainSettings& settings);

    // The peak after the clip in the last block processed.
    float lastPeak() const { return peak; }

    // Dynamics, EQ, filter, drive and colour alone; `settings` takes the block's coefficients.
    void processPre (juce::AudioBuffer<float>& buffer, PreSettings& settings);
    // Modulation, delay, reverb, shaper and ambient space alone.
    void processPost (juce::AudioBuffer<float>& buffer, const ChainSettings& settings);

    // Empties every filter, line and envelope without allocating.
    void recover();
    // As recover(), and every modulation starts again from the phase prepare() gives it.
    void restart();
    // Whether the output has stayed silent longer than any line could still hold sound: a
    // restart() then changes nothing that was to be heard.
    bool atRest (const ChainSettings& settings) const;

    // Tests turn this off to compare the skipping of silence with the full computation.
    bool skipSilence = true;

    MasterStages& stages() { return *stageSet; }

private:
    void runPre (float* left, float* right, int numSamples, PreSettings& settings);

    std::unique_ptr<MasterStages> stageSet;
    bool prepared = false;
    float peak = 0.0f;
    double rate = 44100.0;
    long long quietSamples = 0; // silent output samples in a row
    bool processedSinceStart = false; // a block ran since prepare() or restart()
};
