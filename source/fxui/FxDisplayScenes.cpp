// The scenes of the hardware display, one drawing function each.
#include "FxHardwareDisplay.h"

#include "plugin/InstrumentProcessor.h"
#include "fx/QuilvoShapePresets.h"

#include <cmath>

using juce::Colour;
using juce::Rectangle;

namespace
{
const Colour caption (0xffd1e0dc);
constexpr float twoPi = juce::MathConstants<float>::twoPi;

float meterPosition (float level)
{
    if (level <= 0.0f)
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, (juce::jmax (20.0f * std::log10 (level), -60.0f) + 60.0f) / 60.0f);
}
} // namespace

void FxHardwareDisplay::label (juce::Graphics& g, const juce::String& text, Colour colour, float height, Rectangle<float> box) const
{
    shownTexts.add (text);
    g.setColour (colour);
    g.setFont (juce::Font (height, juce::Font::bold));
    g.drawText (text, box, juce::Justification::centredLeft, true);
}

void FxHardwareDisplay::led (juce::Graphics& g, juce::Point<float> c, float r, Colour colour, float b)
{
    b = juce::jlimit (0.0f, 1.0f, b);
    g.setColour (colour.withAlpha (0.12f + 0.25f * b));
    g.fillEllipse (Rectangle<float> (4.0f * r, 4.0f * r).withCentre (c));
    g.setColour (colour.darker (1.0f - b));
    g.fillEllipse (Rectangle<float> (2.0f * r, 2.0f * r).withCentre (c));
    g.setColour (juce::Colours::white.withAlpha (0.45f * b));
    g.fillEllipse (Rectangle<float> (0.5f * r, 0.5f * r).withCentre (c.translated (-0.3f * r, -0.3f * r)));
}

void FxHardwareDisplay::reel (juce::Graphics& g, juce::Point<float> c, float r, float angle)
{
    g.setColour (Colour (0xff1a1512));
    g.fillEllipse (Rectangle<float> (2.0f * r, 2.0f * r).withCentre (c));
    g.setColour (Colour (0xffb8b4aa));
    g.drawEllipse (Rectangle<float> (2.0f * r, 2.0f * r).withCentre (c), 1.5f);
    g.setColour (Colour (0xff8d8982));
    for (int k = 0; k < 3; ++k)
    {
        const float a = angle + (float) k * twoPi / 3.0f;
        juce::Path spoke;
        spoke.addPieSegment (Rectangle<float> (1.7f * r, 1.7f * r).withCentre (c), a - 0.35f, a + 0.35f, 0.3f);
        g.fillPath (spoke);
    }
    g.setColour (Colour (0xffd8d4c8));
    g.fillEllipse (Rectangle<float> (0.3f * r, 0.3f * r).withCentre (c));
}

void FxHardwareDisplay::meter (juce::Graphics& g, Rectangle<float> area) const
{
    g.setColour (Colour (0xff090b0a));
    g.fillRoundedRectangle (area, 3.0f);
    const auto face = area.reduced (3.0f);
    g.setGradientFill (juce::ColourGradient (Colour (0xffffe5a9), 0.0f, face.getY(), Colour (0xffb67b31), 0.0f, face.getBottom(), false));
    g.fillRoundedRectangle (face, 2.0f);

    g.saveState();
    g.reduceClipRegion (face.toNearestInt());
    const juce::Point<float> pivot (face.getCentreX(), face.getBottom() - 6.0f);
    const float radius = juce::jmin (face.getHeight() - 12.0f, 0.62f * face.getWidth());
    for (int i = 0; i <= 12; ++i)
    {
        const float a = (float) i / 6.0f - 1.0f;
        g.setColour (Colour (i < 11 ? 0xff57422d : 0xffa32d20));
        g.drawLine (pivot.x + 0.86f * radius * std::sin (a), pivot.y - 0.86f * radius * std::cos (a),
                    pivot.x + radius * std::sin (a), pivot.y - radius * std::cos (a), 1.5f);
    }
    label (g, "MASTER OUTPUT / dBFS", Colour (0xff514029), 9.0f,
           Rectangle<float> (face.getX() + 4.0f, pivot.y - 0.5f * radius, face.getWidth() - 8.0f, 12.0f));

    const float needle = 2.0f * meterPosition (level) - 1.0f;
    g.setColour (Colour (0xff83261e));
    g.drawLine (pivot.x, pivot.y, pivot.x + 0.95f * radius * std::sin (needle), pivot.y - 0.95f * radius * std::cos (needle), 2.0f);
    g.setColour (Colour (0xff342921));
    g.fillEllipse (Rectangle<float> (8.0f, 8.0f).withCentre (pivot));

    g.setGradientFill (juce::ColourGradient (Colour (0x65ffffff), 0.0f, face.getY(), Colour (0x00ffffff), 0.0f,
                                             face.getY() + 0.4f * face.getHeight(), false));
    g.fillRect (face.withHeight (0.4f * face.getHeight()));
    g.restoreState();
}

void FxHardwareDisplay::dynamicsScene (juce::Graphics& g, float W, float H, float drive) const
{
    meter (g, { 0.08f * W, 14.0f, 0.53f * W, H - 27.0f });
    label (g, "THRESHOLD", caption, 11.0f, { 0.66f * W, 18.0f, 0.34f * W, 16.0f });
    label (g, juce::String (param ("fxThreshold"), 1) + " dB", Colour (0xfff2d19a), 15.0f, { 0.66f * W, 36.0f, 0.34f * W, 20.0f });
    led (g, { 0.8f * W, 91.0f }, 5.0f, Colour (0xffff6c45), drive);
}

void FxHardwareDisplay::eqBars (juce::Graphics& g, float W, float H) const
{
    const int m = model();
    juce::StringArray ids;
    float range = 15.0f;
    if (m == 5)
        for (int k = 0; k < 12; ++k)
            ids.add ("fxG" + juce::String (k));
    else if (m == 4)
        ids = { "fxG1", "fxG2", "fxG3", "fxG5", "fxG6", "fxG8", "fxG10" };
    else
    {
        ids = (m == 0 || m == 2) ? juce::StringArray { "fxEqLow", "fxEqHigh" } : juce::StringArray { "fxEqLow", "fxEqMid", "fxEqHigh" };
        range = 18.0f;
    }

    label (g, "EQ GAIN POSITIONS / dB", Colour (0xffb8c7ab), 11.0f, { 10.0f, 2.0f, W - 20.0f, 16.0f });
    const float top = 22.0f, bottom = H - 8.0f, span = (W - 20.0f) / (float) ids.size();
    g.setColour (Colour (0x30b8c7ab));
    g.drawHorizontalLine (juce::roundToInt (0.5f * (top + bottom)), 10.0f, W - 10.0f);
    for (int i = 0; i < ids.size(); ++i)
    {
        const float x = 10.0f + span * ((float) i + 0.5f);
        const float barWidth = juce::jmin (14.0f, 0.5f * span);
        g.setColour (Colour (0xff28382e));
        g.fillRoundedRectangle (x - 0.5f * barWidth, top, barWidth, bottom - top, 2.0f);
        const float gain = juce::jlimit (-range, range, param (ids[i].toRawUTF8()));
        const float y = juce::jmap (gain, -range, range, bottom - 3.0f, top + 3.0f);
        g.setColour (Colour (0xffdcce94));
        g.fillRoundedRectangle (x - 0.5f * barWidth - 2.0f, y - 2.0f, barWidth + 4.0f, 4.0f, 1.5f);
    }
}

void FxHardwareDisplay::filterCurve (juce::Graphics& g, float W, float H, float drive) const
{
    const float hz = param ("fxFilterHz");
    const float corner = 14.0f + 0.6f * W * juce::jlimit (0.0f, 1.0f, std::log (juce::jmax (hz, 1.0f) / 80.0f) / 5.2983174f);
    const float resonance = juce::jlimit (0.0f, 1.0f, (param ("fxFilterQ") - 0.5f) / 7.5f);
    const float flat = 0.35f * H, floor = H - 10.0f;

    juce::Path curve;
    curve.startNewSubPath (4.0f, flat);
    for (float x = 5.0f; x <= W; x += 2.0f)
    {
        const float d = (x - corner) / 40.0f;
        const float bump = 18.0f * resonance * std::exp (-d * d * 6.0f);
        const float fall = x > corner ? juce::jmin (floor - flat, 2.2f * (x - corner)) : 0.0f;
        curve.lineTo (x, flat + fall - bump);
    }
    g.setColour (Colour (0xffaacd8f));
    g.strokePath (curve, juce::PathStrokeType (1.0f));

    label (g, juce::String (juce::roundToInt (hz)) + " Hz", Colour (0xffecdb9d), 15.0f, { W - 120.0f, 6.0f, 110.0f, 18.0f });
    label (g, "FILTER FREQUENCY", caption, 10.0f, { W - 120.0f, 24.0f, 115.0f, 14.0f });
    led (g, { W - 130.0f, 15.0f }, 4.0f, Colour (0xffbfd975), drive);
}

void FxHardwareDisplay::valves (juce::Graphics& g, float W, float H, float drive) const
{
    const float glow = on() ? juce::jlimit (0.0f, 1.0f, param ("fxDrive") / 30.0f * 0.5f + 0.6f * drive) : 0.0f;
    const float tubeWidth = juce::jmin (0.16f * W, 46.0f), top = 14.0f, bottom = H - 22.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float x = (0.2f + 0.27f * (float) i) * W;
        const Rectangle<float> glass (x - 0.5f * tubeWidth, top, tubeWidth, bottom - top);
        g.setGradientFill (juce::ColourGradient (Colour (0xff2d160d).withAlpha (0.2f + 0.7f * glow), x, bottom,
                                                 Colour (0xffff963b).withAlpha (0.2f + 0.7f * glow), x, glass.getCentreY(), true));
        g.fillRoundedRectangle (glass, 0.45f * tubeWidth);
        g.setColour (Colour (0x70c8d4d0));
        g.drawRoundedRectangle (glass, 0.45f * tubeWidth, 1.0f);
        g.setColour (Colour (0xff3a3f40));
        g.fillRect (glass.getX() + 3.0f, bottom - 6.0f, tubeWidth - 6.0f, 8.0f);

        juce::Path filament;
        filament.startNewSubPath (x - 6.0f, bottom - 10.0f);
        filament.lineTo (x - 3.0f, glass.getCentreY());
        filament.lineTo (x, bottom - 16.0f);
        filament.lineTo (x + 3.0f, glass.getCentreY());
        filament.lineTo (x + 6.0f, bottom - 10.0f);
        g.setColour (Colour (0xffe8ab61).withAlpha (0.35f + 0.65f * glow));
        g.strokePath (filament, juce::PathStrokeType (1.2f));
    }
    label (g, "VALVE DRIVE", caption, 11.0f, { 8.0f, H - 18.0f, W - 16.0f, 16.0f });
}

void FxHardwareDisplay::ledRing (juce::Graphics& g, float W, float H) const
{
    const juce::Point<float> centre (0.28f * W, 0.51f * H);
    const float radius = 0.34f * H;
    for (int i = 0; i < 16; ++i)
    {
        const float a = twoPi * (float) i / 16.0f;
        led (g, { centre.x + radius * std::sin (a), centre.y - radius * std::cos (a) }, 3.0f, Colour (0xffa0cfed), ringLed (i));
    }
    label (g, juce::String (param ("fxModRate"), 2) + " Hz", Colour (0xffd4dfc1), 16.0f, { 0.55f * W, 0.3f * H, 0.45f * W, 20.0f });
    label (g, "MODULATION RATE", caption, 10.0f, { 0.55f * W, 0.3f * H + 22.0f, 0.45f * W, 14.0f });
}

void FxHardwareDisplay::echoTaps (juce::Graphics& g, float W, float H, float drive) const
{
    const double time = delayTimeMs();
    const float feedback = param ("fxDelayFeedback");
    const double position = std::fmod (1000.0 * animPhase / juce::jmax (time, 20.0), 1.0);
    for (int i = 0; i < 12; ++i)
    {
        const float near = juce::jmax (0.0f, 1.0f - 5.0f * (float) std::abs (position - i / 12.0));
        const float b = near * near * drive * std::pow (feedback, (float) i / 3.0f);
        led (g, { W * ((float) i + 0.5f) / 12.0f, 0.42f * H }, 4.0f, Colour (0xffffb66f), b);
    }
    label (g, juce::String (juce::roundToInt (time)) + " ms   /   " + juce::String (juce::roundToInt (100.0f * feedback)) + " % FEEDBACK",
           Colour (0xffe7c18c), 13.0f, { 8.0f, 0.62f * H, W - 16.0f, 18.0f });
    label (g, "ECHO TAP MOTION", caption, 10.0f, { 8.0f, 0.62f * H + 20.0f, W - 16.0f, 14.0f });
}

void FxHardwareDisplay::tape (juce::Graphics& g, float W, float H, float drive) const
{
    const float r = juce::jmin (0.3f * H, 0.11f * W);
    const juce::Point<float> left (0.16f * W, 0.42f * H), right (0.5f * W, 0.42f * H);
    const float angle = (float) (2.8 * animPhase);

    juce::Path path;
    path.startNewSubPath (left.x, left.y + r);
    path.lineTo (0.28f * W, H - 16.0f);
    path.lineTo (0.38f * W, H - 16.0f);
    path.lineTo (right.x, right.y + r);
    g.setColour (Colour (0xff2b1a10));
    g.strokePath (path, juce::PathStrokeType (4.0f));
    g.setColour (Colour (0xff967051));
    g.strokePath (path, juce::PathStrokeType (2.0f));

    reel (g, left, r, angle);
    reel (g, right, r, angle);

    for (const float x : { 0.28f * W, 0.38f * W })
    {
        const Rectangle<float> head (x - 7.0f, H - 26.0f, 14.0f, 12.0f);
        g.setGradientFill (juce::ColourGradient (Colour (0xffc9cdcc), head.getX(), head.getY(), Colour (0xff4c5253), head.getRight(), head.getBottom(), false));
        g.fillRoundedRectangle (head, 2.0f);
    }
    g.setColour (Colour (0xff3a3430));
    g.fillRoundedRectangle (0.27f * W, H - 12.0f, 0.12f * W, 11.0f, 2.0f);
    label (g, "REPRO", Colour (0xffd8c9a8), 8.0f, { 0.27f * W + 3.0f, H - 12.0f, 0.12f * W, 11.0f });

    const float x = 0.66f * W;
    led (g, { x + 5.0f, 14.0f }, 4.0f, Colour (0xffffae59), drive);
    const auto status = ! on() ? "BYPASS" : drive > 0.01f ? "RUN" : "IDLE";
    label (g, status, caption, 12.0f, { x + 16.0f, 6.0f, W - x - 16.0f, 16.0f });
    label (g, "TAPE TRANSPORT", Colour (0xffabbbb8), 10.0f, { x, 30.0f, W - x, 14.0f });
    const float percent = 100.0f * (category == 7 ? param ("fxWow") : param ("fxEchoDepth"));
    label (g, juce::String (juce::roundToInt (percent)) + " %", Colour (0xffe7c18c), 16.0f, { x, 50.0f, W - x, 20.0f });
}

void FxHardwareDisplay::room (juce::Graphics& g, float W, float H) const
{
    const float size = juce::jlimit (0.0f, 1.0f, param ("fxVerbSize"));
    const float width = juce::jlimit (0.0f, 1.0f, param ("fxVerbWidth"));
    const float pre = param ("fxVerbPre");
    const Rectangle<float> outer (0.0f, 0.0f, 0.66f * W, H);
    const float backW = outer.getWidth() * (0.25f + 0.25f * width) * (0.6f + 0.4f * (1.0f - size));
    const float backH = H * (0.3f + 0.25f * (1.0f - size));
    const auto back = Rectangle<float> (backW, backH).withCentre (outer.getCentre());

    g.setGradientFill (juce::ColourGradient (Colour (0xff0c1421), 0.0f, 0.0f, Colour (0xff374b62), 0.0f, H, false));
    g.fillRect (outer);
    g.setColour (Colour (0xff7e9bb3));
    g.drawRect (back, 1.0f);
    g.drawLine ({ outer.getTopLeft(), back.getTopLeft() }, 1.0f);
    g.drawLine ({ outer.getTopRight(), back.getTopRight() }, 1.0f);
    g.drawLine ({ outer.getBottomLeft(), back.getBottomLeft() }, 1.0f);
    g.drawLine ({ outer.getBottomRight(), back.getBottomRight() }, 1.0f);

    const auto source = back.getCentre().translated (0.0f, 0.25f * backH);
    const float strength = 0.7f * juce::jmin (5.0f * activity, 1.0f);
    for (int i = 0; i < 7; ++i)
    {
        const double started = activeTime - pre / 1000.0 - 0.26 * i;
        if (started < 0.0)
            continue;
        const float age = (float) std::fmod (started, 1.82) / 1.82f;
        const float rx = 6.0f + age * 0.5f * outer.getWidth(), ry = 0.4f * rx;
        g.setColour (Colour (0xff83dce5).withAlpha (strength * (1.0f - age)));
        g.drawEllipse (Rectangle<float> (2.0f * rx, 2.0f * ry).withCentre (source), 1.2f);
    }
    g.setColour (Colour (0xffedc898));
    g.fillEllipse (Rectangle<float> (6.0f, 6.0f).withCentre (source));

    const float x = 0.7f * W;
    label (g, juce::String (juce::roundToInt (100.0f * size)) + " %", Colour (0xffe4d2b1), 16.0f, { x, 8.0f, W - x, 20.0f });
    label (g, "ROOM SIZE", caption, 10.0f, { x, 28.0f, W - x, 14.0f });
    label (g, juce::String (juce::roundToInt (pre)) + " ms", Colour (0xffa4bdce), 16.0f, { x, 52.0f, W - x, 20.0f });
    label (g, "PRE-DELAY", caption, 10.0f, { x, 72.0f, W - x, 14.0f });
}

void FxHardwareDisplay::consoleField (juce::Graphics& g, float W, float H, float drive) const
{
    meter (g, { 0.04f * W, 10.0f, 0.45f * W, H - 20.0f });
    for (int i = 0; i < 12; ++i)
    {
        const float x = 0.6f * W + (float) (i % 4) * 0.09f * W, y = 22.0f + (float) (i / 4) * 20.0f;
        led (g, { x, y }, 4.0f, Colour (0xffe9b676), drive * (1.0f - 0.05f * (float) i));
    }
    label (g, "CONSOLE COLOUR", caption, 11.0f, { 0.56f * W, H - 22.0f, 0.44f * W, 16.0f });
}

void FxHardwareDisplay::shaperCurve (juce::Graphics& g, float W, float H) const
{
    const auto& presets = quilvoShapePresets();
    const auto& preset = presets[(size_t) juce::jlimit (0, (int) presets.size() - 1, model())];
    const float top = 10.0f, height = H - 20.0f;

    juce::Path curve;
    for (int k = 0; k <= 180; ++k)
    {
        const double x = k / 180.0;
        const auto point = juce::Point<float> (8.0f + (float) x * (W - 16.0f),
                                               top + height * (1.0f - quilvoCurve (x + preset.phaseOffset, preset.curve)));
        if (k == 0)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }
    g.setColour (Colour (0xffb7a2e4));
    g.strokePath (curve, juce::PathStrokeType (1.0f));

    const float playhead = (float) std::fmod (animPhase * param ("fxShapeSpeed"), 1.0);
    g.setColour (Colour (0xffedc99e));
    g.drawVerticalLine (juce::roundToInt (8.0f + playhead * (W - 16.0f)), top, top + height);
    label (g, preset.name.toUpperCase(), caption, 10.0f, { 10.0f, 0.0f, W - 20.0f, 12.0f });
}

void FxHardwareDisplay::diffusionRings (juce::Graphics& g, float W, float H) const
{
    const auto centre = juce::Point<float> (0.5f * W, 0.5f * H);
    const double rate = 0.08 + 0.2 * param ("fxAmbientMotion");
    g.setColour (Colour (0xff8cd0cf));
    for (int i = 0; i < 6; ++i)
    {
        const float grown = (float) std::fmod (rate * animPhase + i / 6.0, 1.0);
        const float r = 10.0f + 0.35f * W * grown;
        g.drawEllipse (Rectangle<float> (2.0f * r, r).withCentre (centre), 2.0f);
    }
    label (g, "AMBIENT DIFFUSION", caption, 11.0f, { 8.0f, 4.0f, W - 16.0f, 16.0f });
}
