#include "core/LayerExpression.h"

#include "core/MpeZones.h"

void LayerExpression::beginBlock()
{
    if (zones == nullptr || ! zones->active())
    {
        context.expression = nullptr;
        context.expressionBlock = 0;
        configurationSeen = -1;
        return;
    }
    context.expressionBlock = ++blocks;
    // A zone set up or torn down starts every channel from rest.
    if (zones->configuration() != configurationSeen)
    {
        configurationSeen = zones->configuration();
        reset();
    }
    // The ranges may have changed with the block's messages.
    for (int c = 0; c < 16; ++c)
        update (c);
    context.expression = expression.data();
}

void LayerExpression::reset()
{
    wheel.fill (8192);
    pressure.fill (0.0f);
    slide.fill (0.0f);
}

bool LayerExpression::wants (const juce::MidiMessage& message) const
{
    if (! active())
        return false;
    const int c = juce::jlimit (0, 15, message.getChannel() - 1);
    const bool inZone = zones->zoneOf (c) >= 0;
    return message.isPitchWheel() || (inZone && message.isChannelPressure())
        || (inZone && message.isController() && message.getControllerNumber() == 74);
}

bool LayerExpression::take (const juce::MidiMessage& message)
{
    if (! wants (message))
        return false;

    const int c = juce::jlimit (0, 15, message.getChannel() - 1);
    if (message.isPitchWheel())
        wheel[(size_t) c] = message.getPitchWheelValue();
    else if (message.isChannelPressure())
        pressure[(size_t) c] = (float) message.getChannelPressureValue() / 127.0f;
    else
        slide[(size_t) c] = juce::jlimit (-1.0f, 1.0f, (float) (message.getControllerValue() - 64) / 63.0f);

    // The master channel's expression reaches every channel of its zone.
    if (zones->isMaster (c))
    {
        for (int m = 0; m < 16; ++m)
            if (zones->zoneOf (m) == zones->zoneOf (c))
                update (m);
    }
    else
    {
        update (c);
    }
    return true;
}

int LayerExpression::masterFor (int c) const
{
    const int zone = zones != nullptr ? zones->zoneOf (c) : -1;
    return zone < 0 ? -1 : zones->masterOf (zone);
}

int LayerExpression::zoneMembers (int c) const
{
    return zones != nullptr && zones->isMaster (c) ? zones->zone (zones->zoneOf (c)).members : 0;
}

void LayerExpression::update (int c)
{
    const auto bendOf = [this] (int channel) { return (wheel[(size_t) channel] - 8192) / 8192.0; };
    auto& e = expression[(size_t) c];
    const int zone = zones->zoneOf (c);
    if (zone < 0)
    {
        // Outside the zones a channel bends as plain MIDI does.
        e = NoteExpression { bendOf (c) * 2.0, 0.0f, 0.0f };
        return;
    }
    const auto& z = zones->zone (zone);
    const int master = zones->masterOf (zone);
    const double zoneBend = bendOf (master) * z.masterRange;
    if (c == master)
    {
        e = NoteExpression { zoneBend, pressure[(size_t) c], slide[(size_t) c] };
        return;
    }
    e.bend = bendOf (c) * z.noteRange + zoneBend;
    e.pressure = juce::jmin (1.0f, pressure[(size_t) c] + pressure[(size_t) master]);
    e.slide = juce::jlimit (-1.0f, 1.0f, slide[(size_t) c] + slide[(size_t) master]);
}
