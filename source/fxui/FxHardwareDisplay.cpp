/*
 * Animates and draws the front window of one effect unit. A 30 Hz timer passes the clock's time to
 * advance, which turns the processor's output peak and block counter into two decaying levels and
 * an animation phase. paint leaves those values alone: it picks a scene from the category and
 * model, draws it, and dims it when the effect is off. Parameters are read afresh through the
 * processor, so no parameter value is kept here.
 */
#include "FxHardwareDisplay.h"

#include "plugin/InstrumentProcessor.h"
#include "fx/DelayStage.h"
#include "fx/EffectCatalogue.h"

#include <cmath>

using juce::Colour;

namespace
{
// The same number indexes effectCatalogue(), so the order here has to match the catalogue's.
enum Category { dynamics, eq, filter, drive, mod, delay, reverb, colour, shaper, ambient };
constexpr int consoleColourModel = 1, halfSpeedPitchModel = 2;
constexpr int tapeEchoModel = 4, space201Model = 6;
} // namespace

// The category is clamped to 0..9 because model and on use it as a catalogue index without a
// check.
FxHardwareDisplay::FxHardwareDisplay (InstrumentProcessor& s, int c, Clock clockToUse)
    : synth (s), category (juce::jlimit (0, 9, c)), clock (std::move (clockToUse))
{
    if (! clock)
        clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    // Taken before the timer starts, so the first tick measures one interval and not the time
    // since zero.
    lastTickMs = clock();
    setName ("Hardware motion display");
    setInterceptsMouseClicks (false, false);
    startTimerHz (30);
}

float FxHardwareDisplay::param (const char* id) const { return synth.val (id); }

int FxHardwareDisplay::model() const { return (int) param (effectCatalogue()[(size_t) category].modeId); }

bool FxHardwareDisplay::on() const { return param (effectCatalogue()[(size_t) category].onId) > 0.5f; }

double FxHardwareDisplay::speed() const
{
    if (category == mod)
        return param ("fxModRate");
    // The wobble runs on activeTime, so it freezes with the animation. With fxWow at 1 and
    // fxFlutter at 0, the speed swings between 0.92 and 1.08 times its base.
    if (category == colour)
        return (model() == halfSpeedPitchModel ? 0.22 : 1.0)
               * (1.0 + 0.08 * param ("fxWow") * std::sin (1.7 * activeTime) + 0.02 * param ("fxFlutter") * std::sin (35.0 * activeTime));
    return 1.0;
}

void FxHardwareDisplay::timerCallback() { advance (clock()); }

void FxHardwareDisplay::advance (double nowMs)
{
    const double dt = juce::jmax (0.0, (nowMs - lastTickMs) / 1000.0);
    lastTickMs = nowMs;
    // A stalled message thread must not make the animation jump.
    const double phaseDt = juce::jmin (dt, 0.1);

    if (const int blocks = synth.blocksPlayed(); blocks == lastBlockCount)
    {
        sinceAudio += dt;
    }
    else
    {
        sinceAudio = 0.0;
        lastBlockCount = blocks;
    }

    float input = 0.0f;
    // The peak counts only while blocks keep coming. At 30 ticks a second, a halted processor is
    // still read for three ticks (0.1 s) and gives zero input from the fourth (0.133 s).
    if (sinceAudio < 0.12)
        input = juce::jmin (juce::jmax (synth.outputPeak(), 0.0f), 1.0f);
    // Rises at once and falls exponentially: a 33 ms tick keeps about 74% of the old level. The
    // uncapped dt is used, so a stall still counts in full towards the decay.
    level = juce::jmax ((float) std::exp (-9.0 * dt) * level, input);

    if (on())
    {
        // A time constant in seconds. For reverb and ambient it is 3.1 at a size of 1, so their
        // animation runs on after the sound has ended.
        const double decay = category == reverb || category == ambient ? 2.8 * param ("fxVerbSize") + 0.3 : 0.06;
        activity = juce::jmax ((float) std::exp (-dt / juce::jmax (decay, 0.05)) * activity, input);
        if (level > 0.0005f || activity > 0.0005f)
        {
            // activeTime moves first because speed() reads it. The floor of 0.01 keeps the phase
            // creeping forward at a zero rate.
            activeTime += phaseDt;
            animPhase = std::fmod (animPhase + juce::jmax (speed(), 0.01) * phaseDt, 10000.0);
        }
    }
    else
    {
        activity = 0.0f;
    }

    if (isShowing())
        repaint();
}

float FxHardwareDisplay::ringLed (int i) const
{
    if (! on())
        return 0.0f;
    const double angle = juce::MathConstants<double>::twoPi * i / 16.0;
    // Brightness follows a sine from 0.2 to 1.0 that travels round 16 LEDs, one turn per unit of
    // phase. At phase 0.25, LED 0 is at about 1.0, LED 4 at 0.6 and LED 8 at 0.2.
    return (float) (0.2 + 0.8 * (0.5 + 0.5 * std::sin (6.28 * animPhase - angle)));
}

double FxHardwareDisplay::delayTimeMs() const
{
    PostSettings settings;
    settings.delayMode = (int) param ("fxDelayMode");
    settings.delaySync = param ("fxDelaySync") > 0.5f;
    settings.delayMs = param ("fxDelayMs");
    settings.delayBeat = param ("fxDelayBeat");
    return 1000.0 * DelayStage::delayTimeSeconds (settings, synth.tempo());
}

FxHardwareDisplay::Scene FxHardwareDisplay::scene() const
{
    const int m = model();
    switch (category)
    {
        case dynamics: return Scene::dynamics;
        case eq: return Scene::eqBars;
        case filter: return Scene::filterCurve;
        case drive: return Scene::valves;
        case mod: return Scene::ledRing;
        case delay: return m == tapeEchoModel || m == space201Model ? Scene::tapeTransport : Scene::echoTaps;
        case reverb: return Scene::room;
        case colour: return m == consoleColourModel ? Scene::consoleField : Scene::tapeTransport;
        case shaper: return Scene::shaperCurve;
        default: return Scene::diffusionRings;
    }
}

juce::String FxHardwareDisplay::sceneName (Scene s)
{
    // Indexed by the enum value, so the order has to match Scene in the header.
    static const char* const names[] = { "dynamics", "EQ bars", "filter curve", "valves", "LED ring", "echo taps",
                                         "tape transport", "room", "console field", "shaper curve", "diffusion rings" };
    return names[(int) s];
}

void FxHardwareDisplay::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (Colour (0xff020607));
    g.fillRoundedRectangle (2.0f, 2.0f, w - 4.0f, h - 4.0f, 4.0f);
    g.setColour (Colour (0xff727d7c));
    g.drawRoundedRectangle (2.0f, 2.0f, w - 4.0f, h - 4.0f, 4.0f, 1.0f);

    const bool isOn = on();
    const float lit = isOn ? juce::jmin (4.0f * level, 1.0f) : 0.0f; // what most LEDs show
    const float W = w - 16.0f, H = h - 8.0f;
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (getLocalBounds().reduced (4));
        g.addTransform (juce::AffineTransform::translation (4.0f, 4.0f));

        // Emptied before the scene runs, because label appends to it.
        shownTexts.clearQuick();
        switch (scene())
        {
            case Scene::dynamics: dynamicsScene (g, W, H, lit); break;
            case Scene::eqBars: eqBars (g, W, H); break;
            case Scene::filterCurve: filterCurve (g, W, H, lit); break;
            case Scene::valves: valves (g, W, H, lit); break;
            case Scene::ledRing: ledRing (g, W, H); break;
            case Scene::echoTaps: echoTaps (g, W, H, lit); break;
            case Scene::tapeTransport: tape (g, W, H, lit); break;
            case Scene::room: room (g, W, H); break;
            case Scene::consoleField: consoleField (g, W, H, lit); break;
            case Scene::shaperCurve: shaperCurve (g, W, H); break;
            case Scene::diffusionRings: diffusionRings (g, W, H); break;
        }

        // Drawn last to dim the finished scene. This text does not go through label, so it is
        // added to shownTexts by hand.
        if (! isOn)
        {
            g.setColour (Colour (0xb0080c0e));
            g.fillRect (0.0f, 0.0f, W + 8.0f, H);
            g.setColour (Colour (0xffd1b58b));
            g.setFont (juce::Font (18.0f, juce::Font::bold));
            g.drawText ("BYPASSED", juce::Rectangle<float> (0.0f, 0.0f, W + 8.0f, H), juce::Justification::centred, false);
            shownTexts.add ("BYPASSED");
        }
    }
}
