#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "SynthTestSupport.h"
#include "fx/EffectCatalogue.h"
#include "editor/SynthEditPanel.h"
#include "fxui/FxRackUnit.h"

#include <set>

// Every control on every page that is attached to a parameter, operated as a click or drag
// operates it, and then moved from the host side. The controls are found by walking what the
// page shows, so a control added later is checked without being listed here.
namespace
{
struct ChangeWatch : juce::AudioProcessorListener
{
    explicit ChangeWatch (InstrumentProcessor& s) : synth (s) { synth.addListener (this); }
    ~ChangeWatch() override { synth.removeListener (this); }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.insert (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    InstrumentProcessor& synth;
    std::set<int> changed;
};

juce::RangedAudioParameter* parameterAt (InstrumentProcessor& synth, int index)
{
    return dynamic_cast<juce::RangedAudioParameter*> (synth.getParameters()[index]);
}

bool isDiscrete (const juce::RangedAudioParameter& p) { return dynamic_cast<const juce::AudioParameterFloat*> (&p) == nullptr; }

void setFromHost (juce::RangedAudioParameter& p, float raw) { p.setValueNotifyingHost (p.convertTo0to1 (raw)); }

float rawOf (const juce::RangedAudioParameter& p) { return p.convertFrom0to1 (p.getValue()); }

// The controls a page shows, in tree order; the insides of a control are not controls.
void collectControls (juce::Component& c, std::vector<juce::Component*>& out)
{
    for (auto* child : c.getChildren())
    {
        if (! child->isVisible())
            continue;
        if (dynamic_cast<juce::ComboBox*> (child) != nullptr || dynamic_cast<juce::Slider*> (child) != nullptr
            || dynamic_cast<juce::ToggleButton*> (child) != nullptr)
            out.push_back (child);
        else
            collectControls (*child, out);
    }
}

juce::String describe (juce::Component& c)
{
    auto text = c.getName().isNotEmpty() ? c.getName() : c.getTitle();
    if (auto* parent = c.getParentComponent())
        text << " in " << (parent->getName().isNotEmpty() ? parent->getName() : juce::String (typeid (*parent).name()));
    return text;
}

// The parameter a control is attached to, found by operating it: it writes exactly that
// parameter and follows it when the host moves it. -1 for the controls that act rather than
// attach: preset and venue choosers write many parameters, the search and category boxes none,
// an effect slot's chooser switches its effect but does not follow the switch.
template <typename Operate, typename Shown>
int probe (InstrumentProcessor& synth, Operate&& operate, Shown&& shown)
{
    int index = -1;
    {
        ChangeWatch watch (synth);
        operate();
        if (watch.changed.size() != 1)
            return -1;
        index = *watch.changed.begin();
    }
    auto* p = parameterAt (synth, index);
    const float before = p->getValue();
    const auto seen = shown();
    p->setValueNotifyingHost (before < 0.5f ? 1.0f : 0.0f);
    const bool follows = shown() != seen;
    p->setValueNotifyingHost (before);
    return follows ? index : -1;
}

struct Checked
{
    std::set<juce::String> ids;
};

void checkComboBox (InstrumentProcessor& synth, juce::ComboBox& box, Checked& checked)
{
    const int n = box.getNumItems();
    if (n < 2)
        return;
    const int start = box.getSelectedItemIndex();
    const int index = probe (
        synth, [&]
        {
            box.setSelectedItemIndex (start == 0 ? 1 : 0, juce::sendNotificationSync);
            box.setSelectedItemIndex (start == 0 ? 0 : 1, juce::sendNotificationSync);
        },
        [&] { return (double) box.getSelectedItemIndex(); });
    if (index < 0)
        return;
    auto& p = *parameterAt (synth, index);
    SCOPED_TRACE (describe (box) + " -> " + p.paramID);
    checked.ids.insert (p.paramID);

    const auto& range = p.getNormalisableRange();
    if (isDiscrete (p))
        EXPECT_EQ (n, (int) (range.end - range.start) + 1) << "one item per value";

    // Each item sets its own value, the way a click on it does...
    for (int i = 0; i < n; ++i)
    {
        box.setSelectedItemIndex (i, juce::sendNotificationSync);
        const float expected = isDiscrete (p) ? range.start + (float) i : range.start + (float) i * (range.end - range.start) / (float) (n - 1);
        EXPECT_NEAR (rawOf (p), expected, 1e-4f) << "item " << i << " " << box.getItemText (i);
        if (dynamic_cast<juce::AudioParameterChoice*> (&p) != nullptr)
            EXPECT_TRUE (box.getItemText (i).equalsIgnoreCase (p.getCurrentValueAsText())) << box.getItemText (i) << " sets " << p.getCurrentValueAsText();
    }
    // ...and each value the host sets shows its own item.
    for (int i = n - 1; i >= 0; --i)
    {
        const float value = isDiscrete (p) ? range.start + (float) i : range.start + (float) i * (range.end - range.start) / (float) (n - 1);
        setFromHost (p, value);
        EXPECT_EQ (box.getSelectedItemIndex(), i) << "host value " << value;
        EXPECT_EQ (box.getText(), box.getItemText (i));
    }
}

void checkSlider (InstrumentProcessor& synth, juce::Slider& slider, Checked& checked)
{
    const double low = slider.getMinimum(), high = slider.getMaximum();
    const double start = slider.getValue();
    const int index = probe (
        synth, [&]
        {
            slider.setValue (start == high ? low : high, juce::sendNotificationSync);
            slider.setValue (start, juce::sendNotificationSync);
        },
        [&] { return slider.getValue(); });
    if (index < 0)
        return;
    auto& p = *parameterAt (synth, index);
    SCOPED_TRACE (describe (slider) + " -> " + p.paramID);
    checked.ids.insert (p.paramID);

    const auto& range = p.getNormalisableRange();
    EXPECT_NEAR (low, range.start, 1e-6);
    EXPECT_NEAR (high, range.end, 1e-4);
    for (const double proportion : { 0.0, 0.3, 0.71, 1.0 })
    {
        // A drag moves the knob along its travel; the parameter follows.
        slider.setValue (slider.proportionOfLengthToValue (proportion), juce::sendNotificationSync);
        const double expected = isDiscrete (p) ? std::round (slider.getValue()) : slider.getValue();
        EXPECT_NEAR (rawOf (p), expected, 1e-3 * (high - low)) << "at " << proportion;
    }
    for (const float normalised : { 0.0f, 0.42f, 0.9f, 1.0f })
    {
        p.setValueNotifyingHost (normalised);
        EXPECT_NEAR (slider.getValue(), rawOf (p), 1e-3 * (high - low)) << "host " << normalised;
    }
}

void checkToggle (InstrumentProcessor& synth, juce::Button& toggle, Checked& checked)
{
    const bool start = toggle.getToggleState();
    // A click toggles the button and tells its listeners, as setToggleState with a notification does.
    const int index = probe (
        synth, [&]
        {
            toggle.setToggleState (! start, juce::sendNotificationSync);
            toggle.setToggleState (start, juce::sendNotificationSync);
        },
        [&] { return toggle.getToggleState() ? 1.0 : 0.0; });
    if (index < 0)
        return;
    auto& p = *parameterAt (synth, index);
    SCOPED_TRACE (describe (toggle) + " -> " + p.paramID);
    checked.ids.insert (p.paramID);
    for (const bool on : { true, false, true })
    {
        toggle.setToggleState (on, juce::sendNotificationSync);
        EXPECT_EQ (p.getValue() > 0.5f, on);
    }
    for (const bool on : { false, true, false })
    {
        setFromHost (p, on ? 1.0f : 0.0f);
        EXPECT_EQ (toggle.getToggleState(), on);
    }
}

Checked checkControls (InstrumentProcessor& synth, juce::Component& page)
{
    std::vector<juce::Component*> controls;
    collectControls (page, controls);
    Checked checked;
    for (auto* c : controls)
    {
        if (auto* box = dynamic_cast<juce::ComboBox*> (c))
            checkComboBox (synth, *box, checked);
        else if (auto* slider = dynamic_cast<juce::Slider*> (c))
            checkSlider (synth, *slider, checked);
        else if (auto* toggle = dynamic_cast<juce::Button*> (c))
            checkToggle (synth, *toggle, checked);
    }
    return checked;
}
} // namespace

TEST (UserPath, EveryAttachedControlOnEveryPageSetsAndShowsItsOwnValue)
{
    // Parameters each page must have been found to drive: a check that the walk saw the page.
    const std::vector<std::vector<const char*>> mustFind = {
        { "engine", "wave", "playMode", "polyphony", "portamento", "performancePitch", "performanceMod", "gain", "cut", "stack1Preset", "stack2On" },
        { "stack1Preset", "stack3Level", "stack3Cut", "stack0On" },
        {},
        { "arp", "arpRate", "arpMode", "arpOctaves", "arpStep0Velocity", "arpStep15Pitch", "arpStep7On" },
        { "gain" },
        { "cut", "reverb" },
        { "tone", "width" },
        { "engine", "wave", "customEnvelope", "stack0Tune", "attack" },
    };
    for (int page = 0; page < InstrumentView::pageCount; ++page)
    {
        SCOPED_TRACE (InstrumentView::pageCaptions[page]);
        InstrumentProcessor synth;
        OpenEditor open (synth);
        auto& v = open.view();
        v.pageButtons[page]->onClick();
        auto found = checkControls (synth, v);

        // The recorded-instrument controls show only for the Classic Sounds engine.
        test::setRaw (synth, "engine", 8.0f);
        v.timerCallback();
        v.synthEditPage->timerCallback();
        found.ids.merge (checkControls (synth, v).ids);
        for (const auto* id : mustFind[(size_t) page])
            EXPECT_EQ (found.ids.count (id), 1u) << id;
    }
}

TEST (UserPath, EveryRackUnitControlSetsAndShowsItsOwnValue)
{
    for (int category = 0; category < (int) effectCatalogue().size(); ++category)
    {
        const auto& effect = effectCatalogue()[(size_t) category];
        for (int model = 0; model < effect.models.size(); model += category == 8 ? 97 : 1)
        {
            SCOPED_TRACE (juce::String (effect.title) + " / " + effect.models[model]);
            InstrumentProcessor synth;
            test::setRaw (synth, effect.modeId, (float) model);
            FxRackUnit unit (synth, category);
            unit.setSize (940, 282);
            unit.stopTimer();
            const auto found = checkControls (synth, unit);
            EXPECT_EQ (found.ids.count (effect.onId), 1u);
            EXPECT_EQ (found.ids.count (effect.modeId), 1u);
            EXPECT_EQ (found.ids.size(), 2u + (size_t) unit.sliders.size());
        }
    }
}
