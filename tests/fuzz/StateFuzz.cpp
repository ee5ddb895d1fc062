// libFuzzer target: arbitrary bytes handed to setStateInformation.
// Checks that a refused block changes nothing, that every parameter stays finite and in its
// range, and that what the instrument then saves restores to the very same state.

#include "plugin/InstrumentProcessor.h"
#include "plugin/StateXml.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// libFuzzer's entry points.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t*, size_t);

namespace
{
juce::ScopedJuceInitialiser_GUI* juceSystem = nullptr; // lives until the process exits
InstrumentProcessor* instrument = nullptr;
InstrumentProcessor* second = nullptr;

juce::MemoryBlock save (InstrumentProcessor& synth)
{
    juce::MemoryBlock block;
    synth.getStateInformation (block);
    return block;
}

// Inputs that begin like XML are wrapped the way the framework stores XML, so mutations
// reach the state reader; anything else is handed over as it is.
juce::MemoryBlock stateBytes (const uint8_t* data, size_t size)
{
    juce::MemoryBlock block;
    if (size > 0 && data[0] == '<')
    {
        const juce::uint32 header[2] { juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x21324356),
                                       juce::ByteOrder::swapIfBigEndian ((juce::uint32) size) };
        block.append (header, sizeof (header));
        block.append (data, size);
        block.append ("", 1);
    }
    else
    {
        block.append (data, size);
    }
    return block;
}

void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Same root properties, library and parameters; a float may come back one rounding step off.
bool sameState (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    const auto x = juce::AudioProcessor::getXmlFromBinary (a.getData(), (int) a.getSize());
    const auto y = juce::AudioProcessor::getXmlFromBinary (b.getData(), (int) b.getSize());
    if (x == nullptr || y == nullptr || x->getNumAttributes() != y->getNumAttributes()
        || x->getNumChildElements() != y->getNumChildElements())
        return false;
    for (int i = 0; i < x->getNumAttributes(); ++i)
        if (y->getStringAttribute (x->getAttributeName (i)) != x->getAttributeValue (i))
            return false;
    for (int i = 0; i < x->getNumChildElements(); ++i)
    {
        const auto* p = x->getChildElement (i);
        const auto* q = y->getChildElement (i);
        if (! p->hasTagName ("PARAM"))
        {
            if (! p->isEquivalentTo (q, false))
                return false;
            continue;
        }
        const double u = p->getDoubleAttribute ("value"), v = q->getDoubleAttribute ("value");
        if (p->getStringAttribute ("id") != q->getStringAttribute ("id")
            || std::abs (u - v) > 1.0e-6 * juce::jmax (1.0, std::abs (u)))
            return false;
    }
    return true;
}

// The same screening as the instrument's, so JUCE's reader never sees text it mishandles.
bool refused (const juce::MemoryBlock& block)
{
    if (block.getSize() > 8 && juce::ByteOrder::littleEndianInt (block.getData()) == 0x21324356)
    {
        const auto textSize = (int) juce::jmin ((juce::uint32) (block.getSize() - 8),
                                                juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (block.getData(), 4)));
        if (! isPlainStateXml (static_cast<const char*> (block.getData()) + 8, textSize))
            return true;
    }
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    return xml == nullptr || ! xml->hasTagName ("KavelLite");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juceSystem = new juce::ScopedJuceInitialiser_GUI(); // parameter trees need the message system
    instrument = new InstrumentProcessor();
    second = new InstrumentProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > 200000)
        return 0;

    const auto input = stateBytes (data, size);
    const auto before = save (*instrument);
    instrument->setStateInformation (input.getData(), (int) input.getSize());
    const auto after = save (*instrument);

    if (refused (input))
    {
        check (after == before, "a refused state changed the saved state");
        return 0;
    }

    for (auto* param : instrument->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        const float raw = instrument->parameters.getRawParameterValue (ranged->paramID)->load();
        const auto& range = ranged->getNormalisableRange();
        check (std::isfinite (raw) && raw >= range.start && raw <= range.end, "a parameter left its range");
        // Switches, choices and integers report exactly what they hold; floats within rounding.
        const bool continuous = dynamic_cast<juce::AudioParameterFloat*> (ranged) != nullptr;
        check (std::abs (ranged->getValue() - ranged->convertTo0to1 (raw)) <= (continuous ? 1.0e-6f : 0.0f),
               "a parameter reports another value than it holds");
    }
    check (instrument->getCurrentProgram() >= 0 && instrument->getCurrentProgram() < instrument->getNumPrograms(),
           "the current program is not a program");

    second->setStateInformation (after.getData(), (int) after.getSize());
    if (const auto again = save (*second); ! sameState (again, after))
    {
        for (const auto* block : { &after, &again })
            if (const auto xml = juce::AudioProcessor::getXmlFromBinary (block->getData(), (int) block->getSize()))
                std::fprintf (stderr, "%s\n", xml->toString().toRawUTF8());
        check (false, "a saved state did not restore to the same state");
    }
    return 0;
}
