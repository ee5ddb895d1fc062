/*
 * Gives the parameter controls inside a view a right-click MIDI learn menu and a tooltip line
 * naming their controller. Mouse events from the whole view reach this one listener; targetOf
 * turns the component that was hit into a control and its parameter, and both menu and tooltip
 * work from that pair. Menu choices go straight to the processor's MidiControl, whose revision
 * number a timer polls so that tooltips catch up after a change. mouseEnter records what mouseDown
 * needs to undo a slider's jump, so change the two together.
 */
#include "editor/MidiLearnMenu.h"

#include "plugin/MidiControl.h"
#include "plugin/InstrumentProcessor.h"

namespace
{
// Property keeping the tooltip a control had before refresh first changed it.
const juce::Identifier plainTooltip ("tooltipWithoutMidi");
// Property holding a slider's value from before a press; its presence also marks a slider whose
// onDragStart is already wrapped.
const juce::Identifier valueAtPress ("valueAtPress");

bool isControl (juce::Component& c)
{
    return dynamic_cast<juce::Slider*> (&c) != nullptr || dynamic_cast<juce::ComboBox*> (&c) != nullptr
           || dynamic_cast<juce::Button*> (&c) != nullptr;
}
} // namespace

MidiLearnMenu::MidiLearnMenu (InstrumentProcessor& s, juce::Component& v) : synth (s), view (v)
{
    // The true asks for events of nested children as well, not just those of the view itself.
    view.addMouseListener (this, true);
    startTimerHz (4);
}

MidiLearnMenu::~MidiLearnMenu()
{
    // The view is used here, so it has to outlive this object.
    view.removeMouseListener (this);
}

MidiLearnMenu::Target MidiLearnMenu::targetOf (juce::Component* c) const
{
    for (; c != nullptr && c != &view; c = c->getParentComponent())
    {
        // Climbing past non-controls lets a hit on a slider's text box, which is a Label, find the
        // slider.
        if (! isControl (*c))
            continue;
        // The component ID is tried before the name, so a control carrying both is matched by its
        // ID first.
        for (const auto& id : { c->getComponentID(), c->getName() })
            if (id.isNotEmpty())
                if (auto* parameter = synth.parameterTree().getParameter (id))
                    return { c, parameter };
        return {}; // a control that acts rather than holds a value: preset rows, page buttons
    }
    return {};
}

juce::String MidiLearnMenu::tooltipLine (int controller, bool highResolution)
{
    return "MIDI: " + MidiControl::describe (controller, highResolution);
}

juce::PopupMenu MidiLearnMenu::menuFor (const Target& target)
{
    juce::PopupMenu menu;
    if (target.parameter == nullptr)
        return menu;
    auto* control = &synth.midiLearn(); // the processor outlives its editor and the menu
    // The menu items capture this index rather than the target, so they still act if the control
    // is gone when one is chosen.
    const int index = target.parameter->getParameterIndex();
    const int controller = control->controllerFor (index);

    menu.addSectionHeader (target.parameter->getName (64));
    if (controller != MidiControl::none)
        menu.addItem (juce::PopupMenu::Item (tooltipLine (controller, control->highResolution (controller))).setEnabled (false));
    if (control->learning() == index)
    {
        menu.addItem (juce::PopupMenu::Item ("Waiting for a MIDI controller...").setEnabled (false));
        menu.addItem ("Cancel learning", [control] { control->cancelLearning(); });
    }
    else
    {
        menu.addItem ("Learn MIDI controller", [control, index] { control->learn (index); });
    }
    menu.addItem ("Forget MIDI controller", controller != MidiControl::none, false, [control, index] { control->forget (index); });
    menu.addSeparator();
    // Line by line, so the menu stays narrower than the smallest window.
    juce::String prefix = "Not learned: ";
    for (const auto& line : juce::StringArray::fromLines (MidiControl::reservedDescription()))
    {
        menu.addItem (juce::PopupMenu::Item (prefix + line).setEnabled (false));
        prefix = "    ";
    }
    return menu;
}

void MidiLearnMenu::mouseEnter (const juce::MouseEvent& e)
{
    const auto target = targetOf (e.eventComponent);
    if (target.control == nullptr)
        return;
    // A linear slider jumps to the pointer when pressed, before this listener hears of the
    // press; the value it had is kept so a right-click can put it back.
    if (auto* slider = dynamic_cast<juce::Slider*> (target.control); slider != nullptr && ! slider->getProperties().contains (valueAtPress))
    {
        slider->getProperties().set (valueAtPress, slider->getValue());
        // A drag starts before the slider moves to the pointer, so this stores the value from
        // before the jump. The handler that was there still runs afterwards.
        slider->onDragStart = [slider, previous = slider->onDragStart]
        {
            slider->getProperties().set (valueAtPress, slider->getValue());
            if (previous)
                previous();
        };
    }
    refresh (*target.control);
}

void MidiLearnMenu::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        return;
    const auto target = targetOf (e.eventComponent);
    if (target.control == nullptr)
        return;

    // The control saw the press first: a button would toggle on release, a linear slider
    // jumped to the pointer.
    if (auto* button = dynamic_cast<juce::Button*> (target.control))
        button->setState (juce::Button::buttonNormal);
    // A void property means the pointer was never seen entering, so there is nothing to restore.
    // Otherwise a slider at 0.3 that jumped to 0.8 goes back to 0.3, and the synchronous
    // notification tells its listeners before the menu opens.
    if (auto* slider = dynamic_cast<juce::Slider*> (target.control))
        if (const auto& before = slider->getProperties()[valueAtPress]; ! before.isVoid() && (double) before != slider->getValue())
            slider->setValue ((double) before, juce::sendNotificationSync);

    showMenu (target);
}

void MidiLearnMenu::showMenu (const Target& target, juce::Component* parent)
{
    // Stored even when no menu is opened, so lastMenu() returns the one just built.
    shownMenu = menuFor (target);
    if (showsMenus && target.control != nullptr)
        shownMenu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target.control).withParentComponent (parent));
}

juce::Component* MidiLearnMenu::controlFor (const juce::String& parameterId) const
{
    std::function<juce::Component* (juce::Component&)> search = [&] (juce::Component& parent) -> juce::Component*
    {
        for (auto* child : parent.getChildren())
        {
            // An invisible child is skipped together with everything inside it.
            if (! child->isVisible())
                continue;
            // targetOf also climbs from a knob's inner parts, so the comparison with child accepts
            // the control itself only. A set control comes with a set parameter.
            if (const auto target = targetOf (child); target.control == child && target.parameter->paramID == parameterId)
                return child;
            if (auto* found = search (*child))
                return found;
        }
        return nullptr;
    };
    return search (view);
}

void MidiLearnMenu::refresh (juce::Component& c)
{
    const auto target = targetOf (&c);
    auto* client = dynamic_cast<juce::SettableTooltipClient*> (&c);
    if (target.control != &c || client == nullptr)
        return;
    auto& properties = c.getProperties();
    // Saved once, then used as the base of each new text; otherwise controller lines would pile
    // up. A tooltip the page sets later is replaced at the next refresh.
    if (! properties.contains (plainTooltip))
        properties.set (plainTooltip, client->getTooltip());
    auto text = properties[plainTooltip].toString();

    const auto& control = synth.midiLearn();
    const int index = target.parameter->getParameterIndex();
    juce::String line;
    if (control.learning() == index)
        line = "MIDI: move a controller to learn it";
    else if (const int controller = control.controllerFor (index); controller != MidiControl::none)
        line = tooltipLine (controller, control.highResolution (controller));
    if (line.isNotEmpty())
        text << (text.isEmpty() ? "" : "\n") << line;
    if (client->getTooltip() != text)
        client->setTooltip (text);
}

void MidiLearnMenu::refreshTooltips()
{
    std::function<void (juce::Component&)> walk = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            refresh (*child);
            walk (*child);
        }
    };
    walk (view);
    // Noted after the walk, so the timer stays idle until the revision moves again.
    revisionSeen = synth.midiLearn().revision();
}

void MidiLearnMenu::timerCallback()
{
    if (synth.midiLearn().revision() != revisionSeen)
        refreshTooltips();
}
