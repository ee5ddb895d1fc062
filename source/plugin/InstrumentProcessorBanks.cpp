/*
 * Lets each layer play a chosen bank preset and turns all the layers' choices into one line of
 * text and back. Saving walks the layers and writes those with a choice; restoring reads the text
 * into a full set of choices first and then applies it to every layer. The same text goes into an
 * exported sound.
 */
#include "plugin/InstrumentProcessor.h"

#include "plugin/StateXml.h"

// The layers' recorded-preset choices as XML: <RecordedPresets><Preset layer= file= size= hash=
// bank= program= name=/>...</RecordedPresets>, one element per layer that has a choice.

namespace
{
const juce::Identifier listTag ("RecordedPresets"), presetTag ("Preset");

BankLibrary::PresetChoice readChoice (const juce::XmlElement& e)
{
    // Values come from saved text, so numbers are forced into range: program 200 becomes 127 and a
    // negative size 0. The size is kept as text because an integer attribute holds only 32 bits.
    BankLibrary::PresetChoice c;
    c.path = e.getStringAttribute ("file");
    c.size = e.getStringAttribute ("size").getLargeIntValue();
    c.hash = e.getStringAttribute ("hash").trim().toLowerCase();
    c.bank = juce::jlimit (0, 16383, e.getIntAttribute ("bank"));
    c.program = juce::jlimit (0, 127, e.getIntAttribute ("program"));
    c.name = e.getStringAttribute ("name").substring (0, 64).trim();
    if (c.size < 0)
        c.size = 0;
    return c;
}
} // namespace

void InstrumentProcessor::chooseRecordedPreset (int layerIndex, const BankLibrary::PresetChoice& choice)
{
    if (layerIndex >= 0 && layerIndex < layerCount)
        stack.layers[(size_t) layerIndex].choosePreset (choice, true);
}

PresetSwitch::Status InstrumentProcessor::recordedPreset (int layerIndex) const
{
    if (layerIndex < 0 || layerIndex >= layerCount)
        return {};
    return stack.layers[(size_t) layerIndex].presetStatus();
}

juce::String InstrumentProcessor::recordedPresetsText() const
{
    juce::XmlElement list (listTag);
    for (int i = 0; i < layerCount; ++i)
    {
        const auto c = stack.layers[(size_t) i].savedPresetChoice();
        if (c.isDefault())
            continue;
        auto* e = list.createNewChildElement (presetTag);
        // Layers count from 1 in the text and from 0 in the array, so stack.layers[2] is written
        // as layer 3; restoring subtracts the 1 again.
        e->setAttribute ("layer", i + 1);
        e->setAttribute ("file", c.path);
        e->setAttribute ("size", juce::String (c.size));
        e->setAttribute ("hash", c.hash);
        e->setAttribute ("bank", c.bank);
        e->setAttribute ("program", c.program);
        e->setAttribute ("name", c.name);
    }
    if (list.getNumChildElements() == 0)
        return {};
    return list.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

void InstrumentProcessor::restoreRecordedPresets (const juce::String& text)
{
    // Every layer starts without a choice. Text that is empty, fails the check or does not parse
    // therefore clears all layers, and a layer the text leaves out is cleared too. If two elements
    // name the same layer, the later one wins.
    std::array<BankLibrary::PresetChoice, layerCount> choices {};
    if (text.isNotEmpty() && isPlainStateXml (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()))
        if (const auto xml = juce::parseXML (text); xml != nullptr && xml->hasTagName (listTag))
            for (const auto* e : xml->getChildWithTagNameIterator (presetTag))
                if (const int layerNumber = e->getIntAttribute ("layer"); layerNumber >= 1 && layerNumber <= layerCount
                                                                          && e->getStringAttribute ("file").isNotEmpty())
                    choices[(size_t) layerNumber - 1] = readChoice (*e);
    for (int i = 0; i < layerCount; ++i)
        stack.layers[(size_t) i].choosePreset (choices[(size_t) i], false);
}
