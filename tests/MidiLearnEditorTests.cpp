#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "plugin/MidiControl.h"
#include "core/MpeZones.h"
#include "SynthTestSupport.h"
#include "editor/MidiLearnMenu.h"

// MIDI learn operated as a user does: the editor is a window on the (virtual) display, the
// pointer moves over a control and right-clicks it, an item of the menu is picked, a
// controller arrives through processBlock and the control follows it.
namespace
{
struct Window
{
    explicit Window (InstrumentProcessor& synth) : open (synth) { menu().showsMenus = false; } // the test picks from the menu built

    MidiLearnMenu& menu() { return *open.view().midiLearnMenu; }

    // The pointer enters the control, presses the right button and lets go. Each event reaches
    // the control first and then the listeners around it, in the order a window delivers it.
    void rightClick (juce::Component& target)
    {
        const juce::Point<float> at (target.getWidth() / 2.0f, target.getHeight() / 2.0f);
        const auto now = juce::Time::getCurrentTime();
        const auto event = [&] (juce::ModifierKeys mods)
        {
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                     &target, &target, now, at, now, 1, false);
        };
        const auto right = event (juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
        const auto hover = event ({});
        juce::MouseListener& listener = menu();
        target.mouseEnter (hover);
        listener.mouseEnter (hover);
        target.mouseDown (right);
        listener.mouseDown (right);
        target.mouseUp (right);
        listener.mouseUp (right);
    }

    // Picks the item whose text starts with `text` from the menu the last right-click opened.
    bool pick (const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu().lastMenu()); it.next();)
        {
            auto& item = it.getItem();
            if (item.text.startsWith (text) && item.isEnabled && item.action != nullptr)
            {
                item.action();
                return true;
            }
        }
        return false;
    }

    bool menuShows (const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu().lastMenu()); it.next();)
            if (it.getItem().text.startsWith (text))
                return true;
        return false;
    }

    OpenEditor open;
};

juce::Component* findControl (juce::Component& parent, const juce::String& id)
{
    for (auto* child : parent.getChildren())
    {
        if (child->isVisible() && (child->getComponentID() == id || child->getName() == id)
            && (dynamic_cast<juce::Slider*> (child) || dynamic_cast<juce::ComboBox*> (child) || dynamic_cast<juce::Button*> (child)))
            return child;
        if (child->isVisible())
            if (auto* found = findControl (*child, id))
                return found;
    }
    return nullptr;
}

// What the control shows, as a number to compare.
double shown (juce::Component& c)
{
    if (auto* slider = dynamic_cast<juce::Slider*> (&c))
        return slider->getValue();
    if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
        return box->getSelectedItemIndex();
    return dynamic_cast<juce::Button&> (c).getToggleState() ? 1.0 : 0.0;
}

void sendController (InstrumentProcessor& synth, int controller, int value)
{
    test::render (synth, 256, 256, { { 0, juce::MidiMessage::controllerEvent (1, controller, value) } });
}
} // namespace

TEST (MidiLearnEditor, RightClickLearnsAndForgetsOnKnobsSlidersSwitchesAndChoices)
{
    struct Case
    {
        int page;
        const char* parameter;
    };
    // A rotary knob and a choice on the main page, a linear wheel, the arpeggiator's step
    // switch and vertical slider, a layer page knob and switch, a guitar page knob.
    const Case cases[] = {
        { 0, "cut" }, { 0, "playMode" }, { 0, "performanceMod" }, { 3, "arpStep3On" }, { 3, "arpStep2Velocity" },
        { 3, "arpRate" }, { 1, "stack2Level" }, { 1, "stack1On" }, { 5, "cut" },
    };
    int controller = 20;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (InstrumentView::pageCaptions[c.page]) + " " + c.parameter);
        InstrumentProcessor synth;
        synth.prepareToPlay (48000.0, 256);
        Window window (synth);
        auto& view = window.open.view();
        view.pageButtons[c.page]->onClick();
        auto* control = findControl (view, c.parameter);
        ASSERT_NE (control, nullptr);
        auto* parameter = synth.parameters.getParameter (c.parameter);
        const int index = parameter->getParameterIndex();
        const float before = parameter->getValue();
        const double shownBefore = shown (*control);

        // The right-click opens the menu and leaves the control as it was.
        window.rightClick (*control);
        EXPECT_EQ (parameter->getValue(), before);
        EXPECT_EQ (shown (*control), shownBefore);
        EXPECT_FALSE (window.menuShows ("MIDI: CC"));
        ASSERT_TRUE (window.pick ("Learn MIDI controller"));
        EXPECT_EQ (synth.midiControl->learning(), index);

        // The mod wheel is the instrument's own: it is passed over; the next controller binds.
        sendController (synth, 1, 64);
        sendController (synth, controller, before < 0.5f ? 0 : 127);
        EXPECT_EQ (synth.midiControl->controllerFor (index), controller);
        const int far = before < 0.5f ? 127 : 0;
        sendController (synth, controller, far);
        EXPECT_NEAR (parameter->getValue(), far / 127.0f, 1.0e-6f);
        EXPECT_NE (shown (*control), shownBefore) << "the control follows the controller";

        // The binding shows in the tooltip and the menu.
        window.menu().refreshTooltips();
        auto* tip = dynamic_cast<juce::SettableTooltipClient*> (control);
        ASSERT_NE (tip, nullptr);
        EXPECT_TRUE (tip->getTooltip().contains ("MIDI: CC " + juce::String (controller))) << tip->getTooltip();
        window.rightClick (*control);
        EXPECT_TRUE (window.menuShows ("MIDI: CC " + juce::String (controller)));
        ASSERT_TRUE (window.pick ("Forget MIDI controller"));

        const float held = parameter->getValue();
        sendController (synth, controller, far == 0 ? 127 : 0);
        EXPECT_EQ (parameter->getValue(), held);
        window.menu().refreshTooltips();
        EXPECT_FALSE (tip->getTooltip().contains ("MIDI:"));
        ++controller;
    }
}

TEST (MidiLearnEditor, ControlsThatHoldNoParameterOfferNoMenu)
{
    InstrumentProcessor synth;
    Window window (synth);
    auto& view = window.open.view();
    for (auto* c : { (juce::Component*) view.pageButtons[2], (juce::Component*) &view.prevButton, (juce::Component*) &view.searchBox })
        EXPECT_EQ (window.menu().targetOf (c).parameter, nullptr) << c->getName();
    EXPECT_EQ (window.menu().targetOf (&view.glideKnob).parameter, synth.parameters.getParameter ("portamento"));
}

// Data entry and the parameter numbers carry RPN messages whatever the mode: with MPE off a
// control waiting to learn passes over them, the menu says so, and an MPE controller's zone
// set-up reaches the zones.
TEST (MidiLearnEditor, AZoneSetUpIsNotLearnedWithMpeOff)
{
    InstrumentProcessor synth;
    synth.prepareToPlay (48000.0, 256);
    ASSERT_FALSE (synth.mpe->switchedOn());
    Window window (synth);
    auto* knob = findControl (window.open.view(), "cut");
    ASSERT_NE (knob, nullptr);
    const int index = synth.parameters.getParameter ("cut")->getParameterIndex();
    const double shownBefore = shown (*knob);

    window.rightClick (*knob);
    juce::String notLearned; // the lines after "Not learned:"
    for (juce::PopupMenu::MenuItemIterator it (window.menu().lastMenu()); it.next();)
        if (it.getItem().text.startsWith ("Not learned") || notLearned.isNotEmpty())
            notLearned << it.getItem().text << "\n";
    const auto mpeLine = notLearned.fromFirstOccurrenceOf ("with MPE on", true, false);
    EXPECT_TRUE (notLearned.upToFirstOccurrenceOf ("with MPE on", false, false).contains ("CC 6, 38, 100, 101")) << notLearned;
    EXPECT_FALSE (mpeLine.contains ("100")) << notLearned;
    ASSERT_TRUE (window.pick ("Learn MIDI controller"));

    for (const auto& [number, value] : { std::pair { 101, 0 }, std::pair { 100, 6 }, std::pair { 6, 15 }, std::pair { 38, 0 } })
        sendController (synth, number, value);
    EXPECT_EQ (synth.midiControl->learning(), index);
    EXPECT_EQ (synth.midiControl->controllerFor (index), MidiControl::none);
    EXPECT_EQ (synth.mpe->zone (MpeZones::lower).members, 15);
    EXPECT_EQ (shown (*knob), shownBefore);
    window.menu().refreshTooltips();
    EXPECT_TRUE (dynamic_cast<juce::SettableTooltipClient&> (*knob).getTooltip().contains ("move a controller to learn it"));

    sendController (synth, 22, 127);
    EXPECT_EQ (synth.midiControl->controllerFor (index), 22);
    sendController (synth, 22, 0);
    EXPECT_NE (shown (*knob), shownBefore);
}
