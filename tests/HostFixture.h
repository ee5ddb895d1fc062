#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// What MessageManager::runDispatchLoopUntil uses; that call is compiled out without modal loops.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// Loads the built VST3 bundle through JUCE's own VST3 hosting, the way a DAW does.
// The module is scanned once per process; each test suite makes the instances it needs.
namespace host
{
inline juce::File vst3Bundle()
{
    // KAVEL_VST3_FILE is <bundle>/Contents/x86_64-linux/Kavel Lite.so
    return juce::File (KAVEL_VST3_FILE).getParentDirectory().getParentDirectory().getParentDirectory();
}

struct Session
{
    juce::ScopedJuceInitialiser_GUI juce; // counted, so it coexists with other suites' initialisers
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;

    Session() { format.findAllTypesForFile (found, vst3Bundle().getFullPathName()); }
};

inline std::unique_ptr<Session>& sessionSlot()
{
    static std::unique_ptr<Session> session;
    return session;
}

inline Session& session()
{
    auto& slot = sessionSlot();
    if (slot == nullptr)
        slot = std::make_unique<Session>();
    return *slot;
}

// Released before the process exits, while the message manager still exists.
struct SessionEnvironment : testing::Environment
{
    void TearDown() override { sessionSlot().reset(); }
};

inline const juce::PluginDescription* description()
{
    auto& s = session();
    return s.found.isEmpty() ? nullptr : s.found.getFirst();
}

inline std::unique_ptr<juce::AudioPluginInstance> createInstance (juce::String& error)
{
    auto* desc = description();
    if (desc == nullptr)
    {
        error = "no plug-in found in " + vst3Bundle().getFullPathName();
        return nullptr;
    }
    return session().format.createInstanceFromDescription (*desc, 48000.0, 512, error);
}

// The JUCE VST3 wrapper appends "Bypass" and "Program" after the plug-in's own parameters,
// followed by non-automatable "MIDI CC" stand-ins; the plug-in's own list ends before the bypass.
inline int ownParameterCount (juce::AudioPluginInstance& instance)
{
    const auto& params = instance.getParameters();
    const int bypass = params.indexOf (instance.getBypassParameter());
    return bypass >= 0 ? bypass : params.size();
}

// The VST3 wrapper derives a parameter's VST ID from its string ID (hash with the top bit
// cleared); hosts store automation against it.
inline juce::String vstIdFor (const juce::String& parameterId)
{
    return juce::String ((juce::uint32) parameterId.hashCode() & 0x7fffffffu);
}

inline juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& instance, const juce::String& parameterId)
{
    const auto wanted = vstIdFor (parameterId);
    for (auto* p : instance.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hosted->getParameterID() == wanted)
                return p;
    return nullptr;
}

// JUCE's VST3 host keeps each interface's state as base64 text inside <VST3PluginState>;
// the IComponent part holds the plug-in's own block (followed by JUCE's private data).
inline std::unique_ptr<juce::XmlElement> pluginStateXml (const juce::MemoryBlock& hostState)
{
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (head == nullptr)
        return nullptr;
    const auto* component = head->getChildByName ("IComponent");
    if (component == nullptr)
        return nullptr;
    juce::MemoryBlock inner;
    if (! inner.fromBase64Encoding (component->getAllSubText()))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (inner.getData(), (int) inner.getSize());
}

inline juce::MemoryBlock pluginStateBytes (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock inner;
    if (const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (const auto* component = head->getChildByName ("IComponent"))
            inner.fromBase64Encoding (component->getAllSubText());
    return inner;
}

// Wraps bytes for the plug-in into the host's state format, so the plug-in receives them as they are.
inline juce::MemoryBlock hostStateFor (const juce::MemoryBlock& pluginBytes)
{
    juce::XmlElement head ("VST3PluginState");
    head.createNewChildElement ("IComponent")->addTextElement (pluginBytes.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (head, result);
    return result;
}

inline juce::MemoryBlock hostStateFor (const juce::XmlElement& pluginXml)
{
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (pluginXml, bytes);
    return hostStateFor (bytes);
}

inline juce::MemoryBlock saveState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    return block;
}

// Lets both message threads (ours and the plug-in's own) deliver what they have queued.
inline void settle (int milliseconds = 100)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
} // namespace host
