// Draws the two embedded pictures: kavel-artwork OUTPUT_DIR
// purpleStage.png (1536 x 960, the canvas's stage banner) and designArt.png (1536 x 1024,
// instrument thumbnails). Run by hand when the pictures change; the build embeds the PNGs.
#include <juce_graphics/juce_graphics.h>
#include <juce_events/juce_events.h>

#include <iostream>

using juce::Colour;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// A light cone from a fixture down to the floor, fading out.
void beam (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, float spread, Colour colour)
{
    // The cone is 8 wide at the fixture and twice `spread` at the floor, so a spread of 46 lands
    // 92 wide.
    juce::Path cone;
    cone.startNewSubPath (from.translated (-4.0f, 0.0f));
    cone.lineTo (to.translated (-spread, 0.0f));
    cone.lineTo (to.translated (spread, 0.0f));
    cone.lineTo (from.translated (4.0f, 0.0f));
    cone.closeSubPath();
    // The gradient runs along the beam's own axis, so slanted beams fade over their length too.
    // withAlpha replaces whatever alpha the caller's colour had.
    g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.55f), from.x, from.y, colour.withAlpha (0.0f), to.x, to.y, false));
    g.fillPath (cone);
}

void glow (juce::Graphics& g, float cx, float cy, float radius, Colour colour)
{
    // The radial gradient reaches zero alpha exactly at the ellipse's edge, so no rim shows.
    // Fading to the same colour, not to black, keeps the outer part from darkening, and the
    // caller's alpha sets the strength at the centre.
    g.setGradientFill (juce::ColourGradient (colour, cx, cy, colour.withAlpha (0.0f), cx + radius, cy, true));
    g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
}

// Draws nine vertical strips whose tops hang straight and whose hems swing towards the middle of
// the stage; `left` picks the direction.
void curtain (juce::Graphics& g, float x, float width, float top, float bottom, bool left)
{
    const int folds = 9;
    for (int i = 0; i < folds; ++i)
    {
        const float fx = x + width * (float) i / (float) folds;
        // One extra pixel makes neighbouring folds overlap at the top, which hides hairline gaps
        // from antialiased edges.
        const float fw = width / (float) folds + 1.0f;
        juce::ColourGradient fold (Colour (0xff5a1030), fx, 0.0f, Colour (0xff1c0412), fx + fw, 0.0f, false);
        // The bright stop sits off centre, at 35 % of the fold, so each strip looks rounded and
        // lit from one side.
        fold.addColour (0.35, Colour (0xff9a2248));
        g.setGradientFill (fold);
        juce::Path p;
        // The sweep grows towards the stage: 0 to 48 over the left curtain's folds, 54 down to 6
        // over the right one's, counted from left to right.
        const float sweep = left ? (float) i * 6.0f : (float) (folds - i) * 6.0f;
        p.startNewSubPath (fx, top);
        p.lineTo (fx + fw, top);
        // The control point halfway down is pushed the opposite way by 0.3 of the sweep, so the
        // cloth bows outwards before its hem swings in. The return edge below uses the same
        // numbers to keep both sides of the fold in step.
        p.quadraticTo (fx + fw + (left ? -sweep : sweep) * 0.3f, (top + bottom) / 2.0f, fx + fw + (left ? sweep : -sweep), bottom);
        p.lineTo (fx + (left ? sweep : -sweep), bottom);
        p.quadraticTo (fx + (left ? -sweep : sweep) * 0.3f, (top + bottom) / 2.0f, fx, top);
        g.fillPath (p);
    }
}

// Paints from back to front: hall, wall, floor, beams, truss, curtains, title, crowd. Each layer
// covers the ones before it, so moving a step changes what is hidden.
juce::Image purpleStage()
{
    const int W = 1536, H = 960;
    juce::Image image (juce::Image::ARGB, W, H, true);
    juce::Graphics g (image);

    // Night-purple hall, brightest behind the stage.
    g.setGradientFill (juce::ColourGradient (Colour (0xff120a26), 0.0f, 0.0f, Colour (0xff05030b), 0.0f, (float) H, false));
    g.fillAll();
    // 768 is half the image width and the centre line for most of the scene, so a change of W
    // means moving these coordinates as well.
    glow (g, 768.0f, 300.0f, 620.0f, Colour (0x8a5b2a9c));

    // The banner: stage scene framed at (286, 158, 964, 202).
    const juce::Rectangle<float> banner (286.0f, 158.0f, 964.0f, 202.0f);
    // Saved so that the clip set next can be lifted later. Until then the glows, curtain hems and
    // crowd may run past the banner without marking the hall around it.
    g.saveState();
    g.reduceClipRegion (banner.toNearestInt());
    g.setGradientFill (juce::ColourGradient (Colour (0xff1d0f3d), 0.0f, banner.getY(), Colour (0xff3a1660), 0.0f, banner.getBottom(), false));
    g.fillRect (banner);
    glow (g, 768.0f, 300.0f, 380.0f, Colour (0xaa8a3fd0));

    // Back wall: a soft LED grid.
    for (int row = 0; row < 9; ++row)
        for (int col = 0; col < 60; ++col)
        {
            const float x = 300.0f + (float) col * 16.0f, y = 196.0f + (float) row * 11.0f;
            // Distance from the centre line, scaled so that it stays below 1: the last dot, at x =
            // 1244, gives 476 / 480. That keeps 1 - d, and with it the alpha, from going negative.
            const float d = std::abs (x - 768.0f) / 480.0f;
            const float wave = 0.5f + 0.5f * std::sin ((float) col * 0.35f + (float) row * 0.7f);
            // Alpha runs from 0.08 to at most 0.26, strongest near the middle, while the wave also
            // shifts the hue between 0.78 and 0.68.
            g.setColour (Colour::fromHSV (0.78f - 0.1f * wave, 0.7f, 0.9f, 0.08f + 0.18f * wave * (1.0f - d)));
            g.fillEllipse (x, y, 3.0f, 3.0f);
        }

    // Stage floor in perspective, lit from above.
    juce::Path floor;
    // The back edge is 696 wide and the front edge 964, the banner's full width; the difference
    // makes the perspective.
    floor.startNewSubPath (286.0f, 360.0f);
    floor.lineTo (420.0f, 300.0f);
    floor.lineTo (1116.0f, 300.0f);
    floor.lineTo (1250.0f, 360.0f);
    floor.closeSubPath();
    g.setGradientFill (juce::ColourGradient (Colour (0xff2a1438), 0.0f, 300.0f, Colour (0xff0b0610), 0.0f, 360.0f, false));
    g.fillPath (floor);
    g.setColour (Colour (0x40c9a0ff));
    for (int i = 0; i <= 12; ++i)
    {
        // The same fraction on both edges makes the 13 lines converge towards the back. At t = 0.5
        // both ends are at x = 768, so the middle line is vertical.
        const float t = (float) i / 12.0f;
        g.drawLine (420.0f + 696.0f * t, 300.0f, 286.0f + 964.0f * t, 360.0f, 0.6f);
    }
    g.setColour (Colour (0xffd9b26a));
    g.drawLine (420.0f, 300.0f, 1116.0f, 300.0f, 1.5f);

    // Light beams from the truss, warm and cool, crossing on the stage.
    const Colour beamColours[] = { Colour (0xffff5fd2), Colour (0xff63d6ff), Colour (0xffffd27a), Colour (0xffb28cff) };
    for (int i = 0; i < 8; ++i)
    {
        const float fx = 380.0f + (float) i * 111.0f;
        // Odd beams get a negative factor and cross to the other side of the stage: i = 0 lands at
        // 558, but i = 1 at 858.
        const float tx = 768.0f + ((float) i - 3.5f) * 60.0f * ((i % 2) == 0 ? 1.0f : -0.6f);
        beam (g, { fx, 176.0f }, { tx, 345.0f }, 46.0f, beamColours[i % 4]);
    }
    // A second pass, so the pools of light lie over every cone. `tx` must use the same formula as
    // the loop above, or the pools would leave their beams.
    for (int i = 0; i < 8; ++i)
    {
        const float fx = 380.0f + (float) i * 111.0f;
        const float tx = 768.0f + ((float) i - 3.5f) * 60.0f * ((i % 2) == 0 ? 1.0f : -0.6f);
        glow (g, tx, 332.0f, 70.0f, beamColours[i % 4].withAlpha (0.35f));
    }

    // Truss with its fixtures.
    g.setColour (Colour (0xff3b3f4a));
    g.fillRect (300.0f, 166.0f, 936.0f, 6.0f);
    g.setColour (Colour (0xff6c7283));
    // The last of the 47 braces ends at x = 1230, just inside the bar's right end at 1236.
    for (int i = 0; i < 47; ++i)
        g.drawLine (300.0f + (float) i * 20.0f, 166.0f, 310.0f + (float) i * 20.0f, 172.0f, 1.0f);
    for (int i = 0; i < 8; ++i)
    {
        // The same spacing as the beams. The fixtures are drawn after them so that each housing
        // covers the blunt top of its cone at y = 176.
        const float fx = 380.0f + (float) i * 111.0f;
        g.setColour (Colour (0xff15161c));
        g.fillRoundedRectangle (fx - 9.0f, 170.0f, 18.0f, 11.0f, 3.0f);
        glow (g, fx, 181.0f, 14.0f, beamColours[i % 4].brighter (0.5f));
    }

    // Curtains on both sides.
    curtain (g, 286.0f, 120.0f, 158.0f, 360.0f, true);
    // 1130 + 120 is 1250, the banner's right edge. The curtains come after the truss so that they
    // hide its ends.
    curtain (g, 1130.0f, 120.0f, 158.0f, 360.0f, false);
    g.setGradientFill (juce::ColourGradient (Colour (0xffd9b26a), 0.0f, 158.0f, Colour (0xff6b4a1c), 0.0f, 166.0f, false));
    // Drawn over the curtains to cover their straight top edges.
    g.fillRect (286.0f, 158.0f, 964.0f, 7.0f);

    // Title on a haze glow.
    glow (g, 768.0f, 250.0f, 230.0f, Colour (0x50ffffff));
    juce::GlyphArrangement title;
    // The box is centred on x = 768, and the text is squeezed or shrunk to stay on one line within
    // it.
    title.addFittedText (juce::Font (64.0f, juce::Font::bold), "KAVEL LITE", 468.0f, 214.0f, 600.0f, 70.0f, juce::Justification::centred, 1);
    // As a path, the same letter shapes serve for the shadow, the gradient fill and the outline,
    // drawn in that order so the outline stays crisp on top.
    juce::Path titlePath;
    title.createPath (titlePath);
    g.setColour (Colour (0xaa000000));
    g.fillPath (titlePath, juce::AffineTransform::translation (3.0f, 4.0f));
    g.setGradientFill (juce::ColourGradient (Colour (0xfffff1d0), 0.0f, 220.0f, Colour (0xffd7a85a), 0.0f, 280.0f, false));
    g.fillPath (titlePath);
    g.setColour (Colour (0xff3b1d08));
    g.strokePath (titlePath, juce::PathStrokeType (1.2f));
    g.setColour (Colour (0xffe9dcff));
    g.setFont (juce::Font (16.0f));
    g.drawText ("P O L Y P H O N I C   S T A G E   I N S T R U M E N T", 468, 284, 600, 20, juce::Justification::centred);

    // Audience heads against the stage light.
    juce::Random random (7);
    // The fixed seed repeats the same crowd on every run, so redrawing does not change the picture
    // by itself. Adding another random call in this loop would move every head after it.
    for (int i = 0; i < 60; ++i)
    {
        // The row runs past the right edge, to at least x = 1259.5 against 1250, so the crowd
        // leaves no gap there; the clip cuts off the rest.
        const float x = 286.0f + (float) i * 16.5f + random.nextFloat() * 6.0f;
        const float y = 342.0f + random.nextFloat() * 10.0f;
        g.setColour (Colour (0xff07040c));
        g.fillEllipse (x, y, 14.0f, 16.0f);
        // Shoulders reach 32 below y, as far as 384, and are cut at the banner's lower edge of
        // 360.
        g.fillRoundedRectangle (x - 5.0f, y + 12.0f, 24.0f, 20.0f, 8.0f);
    }
    // Ends the clip to the banner.
    g.restoreState();

    // A thin frame around the banner.
    g.setColour (Colour (0xff9c7bd6));
    g.drawRect (banner, 1.0f);
    return image;
}

// Builds the shape around the box's centre line and upwards from its bottom, using about 60 of its
// width. `bass` changes only the number of strings.
void guitar (juce::Graphics& g, juce::Rectangle<float> box, Colour body, bool bass)
{
    const float cx = box.getCentreX(), bottom = box.getBottom() - 6.0f;
    juce::Path shape;
    shape.addEllipse (cx - 30.0f, bottom - 50.0f, 60.0f, 50.0f);
    // Overlaps the lower ellipse by 10 in height, which joins the two into one body with a waist.
    shape.addEllipse (cx - 22.0f, bottom - 80.0f, 44.0f, 40.0f);
    g.setGradientFill (juce::ColourGradient (body.brighter (0.5f), cx - 30.0f, bottom - 80.0f, body.darker (0.6f), cx + 30.0f, bottom, false));
    g.fillPath (shape);
    g.setColour (Colour (0xff1a0f08));
    g.fillEllipse (cx - 9.0f, bottom - 48.0f, 18.0f, 18.0f);
    g.setColour (Colour (0xff3a2414));
    // The neck ends 8 above the sound hole, at bottom - 56, and is drawn over the body.
    g.fillRect (cx - 4.0f, box.getY() + 4.0f, 8.0f, bottom - 60.0f - box.getY());
    g.setColour (Colour (0xffcfcfcf));
    g.fillRoundedRectangle (cx - 7.0f, box.getY(), 14.0f, 14.0f, 3.0f);
    g.setColour (Colour (0xffeeeeee).withAlpha (0.8f));
    const int strings = bass ? 4 : 6;
    for (int s = 0; s < strings; ++s)
    {
        // Spreads the strings over 6 of the neck's 8 pixels: gaps of 2 for four strings, 1.2 for
        // six. The divisor needs at least two strings.
        const float sx = cx - 3.0f + 6.0f * (float) s / (float) (strings - 1);
        g.drawLine (sx, box.getY() + 6.0f, sx, bottom - 18.0f, 0.5f);
    }
    g.setColour (Colour (0xff101010));
    // The bridge comes last so that it covers the ends of the strings at bottom - 18.
    g.fillRect (cx - 12.0f, bottom - 20.0f, 24.0f, 4.0f);
}

// Positions are offsets from the box's edges, tuned to a slot 140 wide; the keys keep a fixed
// spacing and would not stretch with a wider box.
void piano (juce::Graphics& g, juce::Rectangle<float> box)
{
    juce::Path lid;
    lid.startNewSubPath (box.getX() + 6.0f, box.getY() + 56.0f);
    lid.lineTo (box.getX() + 60.0f, box.getY() + 8.0f);
    lid.quadraticTo (box.getRight() - 4.0f, box.getY() + 10.0f, box.getRight() - 8.0f, box.getY() + 56.0f);
    lid.closeSubPath();
    g.setGradientFill (juce::ColourGradient (Colour (0xff4a4d57), box.getX(), box.getY(), Colour (0xff0a0b0e), box.getRight(), box.getY() + 60.0f, false));
    g.fillPath (lid);
    g.setColour (Colour (0xff101116));
    g.fillRect (box.getX() + 6.0f, box.getY() + 56.0f, box.getWidth() - 14.0f, 22.0f);
    // Fourteen white keys at a pitch of 8.9 end at 131.7, just inside the case, which ends at 132.
    for (int k = 0; k < 14; ++k)
    {
        const float kx = box.getX() + 8.0f + (float) k * 8.9f;
        g.setColour (Colour (0xfff4efe4));
        g.fillRect (kx, box.getY() + 64.0f, 8.0f, 14.0f);
        // Keys 2 and 6 of each seven get no black key, like E and B in an octave from C, leaving
        // the familiar groups of two and three.
        if (k % 7 != 2 && k % 7 != 6)
        {
            g.setColour (Colour (0xff0b0b0d));
            g.fillRect (kx + 5.5f, box.getY() + 64.0f, 5.0f, 8.0f);
        }
    }
    g.setColour (Colour (0xff1a1b20));
    for (float lx : { box.getX() + 14.0f, box.getRight() - 20.0f })
        g.fillRect (lx, box.getY() + 78.0f, 6.0f, 28.0f);
}

// The tube is an open path, stroked and not filled: it runs right, bends round and comes back 30
// lower.
void brass (juce::Graphics& g, juce::Rectangle<float> box)
{
    const Colour gold (0xffe0b357);
    juce::Path tube;
    tube.startNewSubPath (box.getX() + 12.0f, box.getY() + 60.0f);
    tube.lineTo (box.getRight() - 48.0f, box.getY() + 60.0f);
    tube.quadraticTo (box.getRight() - 28.0f, box.getY() + 60.0f, box.getRight() - 28.0f, box.getY() + 76.0f);
    tube.quadraticTo (box.getRight() - 28.0f, box.getY() + 90.0f, box.getRight() - 48.0f, box.getY() + 90.0f);
    tube.lineTo (box.getX() + 50.0f, box.getY() + 90.0f);
    g.setColour (gold.darker (0.3f));
    g.strokePath (tube, juce::PathStrokeType (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (gold.brighter (0.4f));
    // A thin bright line along the middle of the wide dark stroke makes the flat tube look round.
    g.strokePath (tube, juce::PathStrokeType (2.0f));
    juce::Path bell;
    bell.startNewSubPath (box.getRight() - 60.0f, box.getY() + 56.0f);
    // The bell widens from 8 at the tube to 50 at its mouth, its two curves mirrored about y = 60
    // or so.
    bell.quadraticTo (box.getRight() - 20.0f, box.getY() + 52.0f, box.getRight() - 2.0f, box.getY() + 36.0f);
    bell.lineTo (box.getRight() - 2.0f, box.getY() + 86.0f);
    bell.quadraticTo (box.getRight() - 20.0f, box.getY() + 68.0f, box.getRight() - 60.0f, box.getY() + 64.0f);
    bell.closeSubPath();
    g.setGradientFill (juce::ColourGradient (gold.brighter (0.6f), box.getRight() - 60.0f, box.getY() + 40.0f, gold.darker (0.5f), box.getRight(), box.getY() + 86.0f, false));
    g.fillPath (bell);
    for (int v = 0; v < 3; ++v)
    {
        const float vx = box.getX() + 52.0f + (float) v * 14.0f;
        g.setColour (gold.darker (0.2f));
        g.fillRect (vx, box.getY() + 40.0f, 8.0f, 40.0f);
        g.setColour (Colour (0xfff6ecd4));
        // The caps are 2 wider than the valve on each side and are drawn over its top.
        g.fillEllipse (vx - 2.0f, box.getY() + 32.0f, 12.0f, 8.0f);
    }
    g.setColour (gold);
    g.fillEllipse (box.getX() + 4.0f, box.getY() + 55.0f, 12.0f, 10.0f);
}

void drums (juce::Graphics& g, juce::Rectangle<float> box)
{
    const float cx = box.getCentreX();
    auto drum = [&g] (float x, float y, float w, float h, Colour shell)
    {
        g.setGradientFill (juce::ColourGradient (shell.brighter (0.4f), x, y, shell.darker (0.6f), x + w, y + h, false));
        // The shell starts 15 % down, at the middle of the head's ellipse, which is 30 % high; the
        // head drawn over it then hides the straight top edge.
        g.fillRoundedRectangle (x, y + h * 0.15f, w, h * 0.85f, 3.0f);
        g.setColour (Colour (0xfff0ece2));
        g.fillEllipse (x, y, w, h * 0.3f);
        g.setColour (Colour (0xffb8bcc0));
        g.drawEllipse (x, y, w, h * 0.3f, 1.2f);
    };
    g.setColour (Colour (0xffd8b44a));
    g.fillEllipse (box.getX() + 2.0f, box.getY() + 14.0f, 40.0f, 8.0f);
    g.fillEllipse (box.getRight() - 44.0f, box.getY() + 8.0f, 42.0f, 8.0f);
    g.setColour (Colour (0xff9aa0a6));
    // Each stand's x is its cymbal's centre: 2 + 20 on the left, and 44 - 21 = 23 in from the
    // right edge.
    g.drawLine (box.getX() + 22.0f, box.getY() + 18.0f, box.getX() + 22.0f, box.getBottom(), 1.5f);
    g.drawLine (box.getRight() - 23.0f, box.getY() + 12.0f, box.getRight() - 23.0f, box.getBottom(), 1.5f);
    // The small drums go in before the large one, which overlaps their lowest 6 pixels and so
    // appears to stand in front.
    drum (cx - 42.0f, box.getY() + 30.0f, 32.0f, 26.0f, Colour (0xffb02a3a));
    drum (cx + 10.0f, box.getY() + 30.0f, 32.0f, 26.0f, Colour (0xffb02a3a));
    g.setGradientFill (juce::ColourGradient (Colour (0xffd0485a), cx - 30.0f, box.getY() + 50.0f, Colour (0xff4a0c16), cx + 30.0f, box.getBottom(), false));
    g.fillEllipse (cx - 32.0f, box.getY() + 50.0f, 64.0f, 60.0f);
    g.setColour (Colour (0xfff0ece2));
    // Inset by 8 all round, leaving a ring of the gradient visible as the hoop.
    g.fillEllipse (cx - 24.0f, box.getY() + 58.0f, 48.0f, 44.0f);
    g.setColour (Colour (0xff2a2a2a));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText ("KAVEL", juce::Rectangle<float> (cx - 24.0f, box.getY() + 72.0f, 48.0f, 16.0f), juce::Justification::centred);
}

juce::Image designArt()
{
    const int W = 1536, H = 1024;
    juce::Image image (juce::Image::ARGB, W, H, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (Colour (0xff1b2036), 0.0f, 0.0f, Colour (0xff0a0c16), 0.0f, (float) H, false));
    g.fillAll();
    glow (g, 900.0f, 230.0f, 700.0f, Colour (0x40597fd0));

    // A shelf of instruments, each in its 140-wide slot of the band 175-288.
    g.setColour (Colour (0xff2b2f47));
    // Leaves a margin of 10 above and below the band of slots.
    g.fillRoundedRectangle (430.0f, 165.0f, 1080.0f, 133.0f, 10.0f);
    const float top = 175.0f, height = 113.0f;
    auto slot = [&] (float x) { return juce::Rectangle<float> (x, top, 140.0f, height); };
    // The glows are laid down before any instrument, at the middle of each slot, so they light
    // from behind.
    for (float x : { 780.0f, 1140.0f, 1350.0f })
        glow (g, x + 70.0f, top + 60.0f, 80.0f, Colour (0x30ffe7b0));
    guitar (g, slot (460.0f), Colour (0xffc8742c), false);
    // This slot overlaps the one at 460 on purpose of spacing: the bodies, each 60 wide, span 500
    // to 560 and 560 to 620 and just touch.
    guitar (g, slot (520.0f), Colour (0xff2c5fc8), true);
    piano (g, slot (780.0f));
    brass (g, slot (1140.0f));
    drums (g, slot (1350.0f));
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // FileOutputStream appends to an existing file, which would leave the old picture's bytes in
    // front of the new one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    // The stream is tested first, so nothing is encoded when the file could not be opened.
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: kavel-artwork OUTPUT_DIR\n";
        return 2;
    }
    // Keeps JUCE's GUI side, which text drawing uses, running until main returns, so it must come
    // before the pictures are made.
    juce::ScopedJuceInitialiser_GUI juce;
    // Resolves a relative argument against the working directory; an absolute path is used as it
    // is.
    const juce::File dir (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    // The result is not looked at here: if the folder cannot be made, opening the first PNG fails
    // and leads to the message below.
    dir.createDirectory();
    // A failed first picture skips the second, while a failed second one leaves the first on disk.
    // Either way the exit code is 1, apart from the 2 for wrong usage.
    const bool ok = writePng (purpleStage(), dir.getChildFile ("purpleStage.png"))
                    && writePng (designArt(), dir.getChildFile ("designArt.png"));
    if (! ok)
        std::cerr << "could not write the pictures into " << dir.getFullPathName() << "\n";
    return ok ? 0 : 1;
}
