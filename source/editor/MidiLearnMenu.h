#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class InstrumentProcessor;

// MIDI learn for every control of a view: a right-click on a knob, slider, switch or choice
// attached to a parameter opens "Learn MIDI controller" / "Forget MIDI controller", and each
// control's tooltip names its controller. A control is known by its component ID or name,
// which is its parameter's identifier; nothing else about the pages is assumed.
class MidiLearnMenu : public juce::MouseListener, private juce::Timer
{
public:
    MidiLearnMenu (InstrumentProcessor& synth, juce::Component& view);
    ~MidiLearnMenu() override;

    // The control `c` belongs to (itself or the nearest control around it) and its parameter.
    struct Target
    {
        juce::Component* control = nullptr;
        juce::RangedAudioParameter* parameter = nullptr;
    };
    Target targetOf (juce::Component* c) const;
    // The first showing control attached to the parameter, or nullptr.
    juce::Component* controlFor (const juce::String& parameterId) const;

    // The menu a right-click on `target` opens; its items act when chosen.
    juce::PopupMenu menuFor (const Target& target);
    // Builds and opens it, as a window or, with a `parent`, inside that component.
    void showMenu (const Target& target, juce::Component* parent = nullptr);
    const juce::PopupMenu& lastMenu() const { return shownMenu; }
    bool showsMenus = true; // tests without a window manager pick from lastMenu() instead

    static juce::String tooltipLine (int controller, bool highResolution);
    void refreshTooltips(); // every control's tooltip names its controller

    // Installed on the view for every component inside it.
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    void timerCallback() override;
    void refresh (juce::Component& c);

    InstrumentProcessor& synth;
    juce::Component& view;
    juce::PopupMenu shownMenu;
    int revisionSeen = -1;

    JUCE_DECLARE_NON_COPYABLE (MidiLearnMenu)
};
