#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "PageTestSupport.h"
#include "SynthTestSupport.h"
#include "arp/ArpParameters.h"
#include "pages/ArpPanel.h"

namespace
{
juce::Slider& velocityBar (ArpPanel& page, int step) { return *page.sliders[4 + 2 * step]; }
juce::Slider& pitchField (ArpPanel& page, int step) { return *page.sliders[5 + 2 * step]; }
} // namespace

TEST (ArpPanel, EveryStepControlDrivesItsOwnParameter)
{
    InstrumentProcessor synth;
    ArpPanel page (synth);
    ASSERT_EQ (page.steps.size(), 16);
    ASSERT_EQ (page.sliders.size(), 4 + 32);

    for (int i = 0; i < 16; ++i)
    {
        SCOPED_TRACE (i);
        const auto step = "arpStep" + juce::String (i);
        EXPECT_EQ (page.steps[i]->getButtonText(), juce::String (i + 1));
        EXPECT_EQ (page.steps[i]->getBounds(), juce::Rectangle<int> (14 + 56 * i, 95, 54, 28));
        velocityBar (page, i).setValue (10 + i, juce::sendNotificationSync);
        pitchField (page, i).setValue (i - 8, juce::sendNotificationSync);
        page.steps[i]->setToggleState (i % 2 == 0, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (test::raw (synth, step + "Velocity"), (float) (10 + i));
        EXPECT_FLOAT_EQ (test::raw (synth, step + "Pitch"), (float) (i - 8));
        EXPECT_FLOAT_EQ (test::raw (synth, step + "On"), i % 2 == 0 ? 1.0f : 0.0f);
    }

    const std::pair<juce::Slider*, const char*> top[] = { { page.sliders[0], "arpOctaves" }, { page.sliders[1], "arpLength" },
                                                           { page.sliders[2], "arpGate" }, { page.sliders[3], "arpSwing" } };
    for (auto [slider, id] : top)
    {
        slider->setValue (slider->getMaximum(), juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (test::raw (synth, id), (float) slider->getMaximum()) << id;
    }
    page.rateBox.setSelectedId (5, juce::sendNotificationSync);
    page.directionBox.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (test::raw (synth, "arpRate"), 4.0f);
    EXPECT_FLOAT_EQ (test::raw (synth, "arpMode"), 3.0f);
    EXPECT_EQ (page.rateBox.getText(), "1/8 Triplet");
}

TEST (ArpPanel, ZeroVelocityMakesARestWithoutUnticking)
{
    InstrumentProcessor synth;
    ArpPanel page (synth);
    velocityBar (page, 4).setValue (0.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (test::raw (synth, "arpStep4Velocity"), 0.0f);
    EXPECT_TRUE (page.steps[4]->getToggleState());
    EXPECT_FLOAT_EQ (test::raw (synth, "arpStep4On"), 1.0f);
}

TEST (ArpPanel, ResetPatternRestoresOnlyTheSteps)
{
    InstrumentProcessor synth;
    ArpPanel page (synth);
    const std::pair<const char*, float> kept[] = { { "arpRate", 3.0f }, { "arpMode", 2.0f }, { "arpOctaves", 3.0f },
                                                   { "arpLength", 7.0f }, { "arpGate", 35.0f }, { "arpSwing", 20.0f } };
    for (auto [id, value] : kept)
        test::setRaw (synth, id, value);
    for (int i = 0; i < 16; ++i)
    {
        const auto step = "arpStep" + juce::String (i);
        test::setRaw (synth, step + "On", 0.0f);
        test::setRaw (synth, step + "Pitch", 7.0f);
        test::setRaw (synth, step + "Velocity", 20.0f);
    }

    test::GestureCounter gestures;
    synth.addListener (&gestures);
    page.resetButton.onClick(); // what a click runs; triggerClick would post it for later
    synth.removeListener (&gestures);

    EXPECT_EQ (gestures.begins, 48);
    EXPECT_EQ (gestures.ends, 48);
    for (const auto& [id, value] : arpDefaults())
    {
        if (id.startsWith ("arpStep"))
            EXPECT_FLOAT_EQ (test::raw (synth, id), value) << id;
    }
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE (page.steps[i]->getToggleState()) << i;
    for (auto [id, value] : kept)
        EXPECT_FLOAT_EQ (test::raw (synth, id), value) << id;
}

TEST (ArpPanel, HostAutomationRedrawsTheStep)
{
    InstrumentProcessor synth;
    ArpPanel page (synth);
    page.setBounds (0, 0, 926, 342);
    auto* p = synth.parameters.getParameter ("arpStep3On");
    p->setValueNotifyingHost (0.0f);

    EXPECT_FALSE (page.steps[3]->getToggleState());
    EXPECT_TRUE (page.steps[2]->getToggleState());
    const auto image = page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f);
    // Left edge of the button, clear of the step number.
    const int y = 95 + 14;
    EXPECT_EQ (image.getPixelAt (14 + 56 * 3 + 5, y).getARGB(), 0xff373d50u);
    EXPECT_EQ (image.getPixelAt (14 + 56 * 2 + 5, y).getARGB(), 0xff299ed2u);
}

TEST (ArpPanel, VelocityBarsShowEachStepsLevel)
{
    // Inside the editor, whose look draws other vertical sliders as performance wheels.
    InstrumentProcessor synth;
    OpenEditor open (synth);
    auto& v = open.view();
    v.pageButtons[3]->onClick();
    auto& page = *v.arpPage;
    const float velocities[16] = { 0, 100, 50, 25, 75, 10, 90, 60, 0, 100, 35, 5, 80, 45, 20, 65 };
    for (int i = 0; i < 16; ++i)
        test::setRaw (synth, "arpStep" + juce::String (i) + "Velocity", velocities[i]);

    const auto image = page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f);
    const auto litRows = [&] (int step)
    {
        const auto bar = velocityBar (page, step).getBounds();
        return test::countColour (image, { bar.getCentreX(), bar.getY(), 1, bar.getHeight() }, 0xff2fb4e4u); // the level colour
    };
    const int full = litRows (1);
    EXPECT_GT (full, 50);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR (litRows (i), full * velocities[i] / 100.0f, 3.0f) << "step " << i + 1 << " at " << velocities[i];
}
