#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class InstrumentProcessor;

// The animated window of a rack unit. It follows the processor's output peak and block
// counter and advances an animation phase only while its effect is on and sound is
// moving, so a silent or bypassed unit stands still. It only reads the processor.
class FxHardwareDisplay : public juce::Component, public juce::Timer
{
public:
    using Clock = std::function<double()>; // milliseconds

    FxHardwareDisplay (InstrumentProcessor& synth, int category, Clock clock = {});

    bool on() const;
    void timerCallback() override;
    void advance (double nowMs);
    double speed() const;
    void paint (juce::Graphics&) override;

    // Drawing routines shared by the scenes.
    // Writes a caption or readout, and keeps it in shownTexts.
    void label (juce::Graphics&, const juce::String& text, juce::Colour, float height, juce::Rectangle<float> box) const;
    static void led (juce::Graphics&, juce::Point<float> centre, float radius, juce::Colour, float brightness);
    static void reel (juce::Graphics&, juce::Point<float> centre, float radius, float angle);
    void meter (juce::Graphics&, juce::Rectangle<float> area) const;
    void tape (juce::Graphics&, float W, float H, float drive) const;
    void room (juce::Graphics&, float W, float H) const;

    // What the window draws: one scene per category, the tape and console models their own.
    enum class Scene { dynamics, eqBars, filterCurve, valves, ledRing, echoTaps, tapeTransport, room, consoleField, shaperCurve, diffusionRings };
    Scene scene() const;
    static juce::String sceneName (Scene);

    // One scene per category.
    void dynamicsScene (juce::Graphics&, float W, float H, float drive) const;
    void eqBars (juce::Graphics&, float W, float H) const;
    void filterCurve (juce::Graphics&, float W, float H, float drive) const;
    void valves (juce::Graphics&, float W, float H, float drive) const;
    void ledRing (juce::Graphics&, float W, float H) const;
    void echoTaps (juce::Graphics&, float W, float H, float drive) const;
    void consoleField (juce::Graphics&, float W, float H, float drive) const;
    void shaperCurve (juce::Graphics&, float W, float H) const;
    void diffusionRings (juce::Graphics&, float W, float H) const;

    // Brightness 0..1 of LED i of the modulation ring at the current phase.
    float ringLed (int i) const;
    double delayTimeMs() const;

    InstrumentProcessor& synth;
    int category;
    Clock clock;
    double animPhase = 0.0;
    double activeTime = 0.0;
    float level = 0.0f;
    float activity = 0.0f;
    double lastTickMs = 0.0;
    double sinceAudio = 0.0;
    int lastBlockCount = 0;
    // The captions and readouts the last paint wrote, in drawing order.
    mutable juce::StringArray shownTexts;

private:
    float param (const char* id) const;
    int model() const;
};
