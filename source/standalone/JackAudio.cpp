#include "JackAudio.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <dlfcn.h>

namespace kavel
{
namespace
{
// libjack's entry points, looked up at run time so the app starts where JACK is not installed.
struct JackLibrary
{
    decltype (&::jack_client_open) client_open = nullptr;
    decltype (&::jack_client_close) client_close = nullptr;
    decltype (&::jack_activate) activate = nullptr;
    decltype (&::jack_deactivate) deactivate = nullptr;
    decltype (&::jack_get_sample_rate) get_sample_rate = nullptr;
    decltype (&::jack_get_buffer_size) get_buffer_size = nullptr;
    decltype (&::jack_port_register) port_register = nullptr;
    decltype (&::jack_port_unregister) port_unregister = nullptr;
    decltype (&::jack_port_get_buffer) port_get_buffer = nullptr;
    decltype (&::jack_port_name) port_name = nullptr;
    decltype (&::jack_set_process_callback) set_process_callback = nullptr;
    decltype (&::jack_set_buffer_size_callback) set_buffer_size_callback = nullptr;
    decltype (&::jack_on_info_shutdown) on_info_shutdown = nullptr;
    decltype (&::jack_get_ports) get_ports = nullptr;
    decltype (&::jack_free) free = nullptr;
    decltype (&::jack_connect) connect = nullptr;
    decltype (&::jack_set_error_function) set_error_function = nullptr;
    decltype (&::jack_set_info_function) set_info_function = nullptr;
    decltype (&::jack_midi_get_event_count) midi_get_event_count = nullptr;
    decltype (&::jack_midi_event_get) midi_event_get = nullptr;

    // Null when libjack is missing or lacks one of the functions.
    static const JackLibrary* get()
    {
        static const JackLibrary* library = []() -> const JackLibrary*
        {
            void* handle = dlopen ("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr)
                return nullptr;
            static JackLibrary loaded;
            bool complete = true;
            auto find = [&] (auto& function, const char* name)
            {
                function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (dlsym (handle, name));
                complete = complete && function != nullptr;
            };
            find (loaded.client_open, "jack_client_open");
            find (loaded.client_close, "jack_client_close");
            find (loaded.activate, "jack_activate");
            find (loaded.deactivate, "jack_deactivate");
            find (loaded.get_sample_rate, "jack_get_sample_rate");
            find (loaded.get_buffer_size, "jack_get_buffer_size");
            find (loaded.port_register, "jack_port_register");
            find (loaded.port_unregister, "jack_port_unregister");
            find (loaded.port_get_buffer, "jack_port_get_buffer");
            find (loaded.port_name, "jack_port_name");
            find (loaded.set_process_callback, "jack_set_process_callback");
            find (loaded.set_buffer_size_callback, "jack_set_buffer_size_callback");
            find (loaded.on_info_shutdown, "jack_on_info_shutdown");
            find (loaded.get_ports, "jack_get_ports");
            find (loaded.free, "jack_free");
            find (loaded.connect, "jack_connect");
            find (loaded.set_error_function, "jack_set_error_function");
            find (loaded.set_info_function, "jack_set_info_function");
            find (loaded.midi_get_event_count, "jack_midi_get_event_count");
            find (loaded.midi_event_get, "jack_midi_event_get");
            if (! complete)
                return nullptr;
            // libjack reports a missing server on stderr at every probe; the app says it once, plainly.
            loaded.set_error_function ([] (const char*) {});
            loaded.set_info_function ([] (const char*) {});
            return &loaded;
        }();
        return library;
    }
};

// Port names that jack_get_ports returns, freed with the list.
juce::StringArray portNames (const JackLibrary& jack, jack_client_t* client, const char* type, unsigned long flags)
{
    juce::StringArray result;
    if (const char** ports = jack.get_ports (client, nullptr, type, flags))
    {
        for (auto** p = ports; *p != nullptr; ++p)
            result.add (juce::String::fromUTF8 (*p));
        jack.free (ports);
    }
    return result;
}

jack_client_t* openProbe (const JackLibrary& jack, const juce::String& clientName)
{
    jack_status_t status {};
    return jack.client_open ((clientName + " probe").toRawUTF8(), JackNoStartServer, &status);
}

class JackDevice : public juce::AudioIODevice, private juce::AsyncUpdater
{
public:
    JackDevice (const juce::String& target, const juce::String& clientName, juce::MidiInputCallback* midi)
        : AudioIODevice (target, "JACK"), jack (JackLibrary::get()), midiTarget (midi)
    {
        if (jack == nullptr)
        {
            lastError = "JACK is not installed (libjack.so.0 was not found)";
            return;
        }
        jack_status_t status {};
        client = jack->client_open (clientName.toRawUTF8(), JackNoStartServer, &status);
        if (client == nullptr)
        {
            lastError = "no JACK server is running";
            return;
        }
        sampleRate = jack->get_sample_rate (client);
        bufferSize = (int) jack->get_buffer_size (client);
        jack->set_process_callback (client, processCallback, this);
        jack->set_buffer_size_callback (client, bufferSizeCallback, this);
        jack->on_info_shutdown (client, shutdownCallback, this);
    }

    ~JackDevice() override
    {
        close();
        cancelPendingUpdate();
        if (client != nullptr)
            jack->client_close (client);
    }

    juce::StringArray getOutputChannelNames() override { return { "out_1", "out_2" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return client != nullptr ? juce::Array<double> { sampleRate } : juce::Array<double>(); }
    juce::Array<int> getAvailableBufferSizes() override { return client != nullptr ? juce::Array<int> { bufferSize.load() } : juce::Array<int>(); }
    int getDefaultBufferSize() override { return bufferSize; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputChannels, double, int) override
    {
        close();
        if (client == nullptr)
            return lastError;
        lastError.clear();

        activeOutputs.clear();
        for (int channel = 0; channel < numOutputs; ++channel)
        {
            if (! outputChannels[channel])
                continue;
            const auto portName = "out_" + juce::String (channel + 1);
            outputPorts[channel] = jack->port_register (client, portName.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            if (outputPorts[channel] == nullptr)
                return fail ("JACK refused the port " + portName);
            activeOutputs.setBit (channel);
        }
        midiPort = jack->port_register (client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (midiPort == nullptr)
            return fail ("JACK refused the port midi_in");
        if (jack->activate (client) != 0)
            return fail ("JACK did not start the client");
        active = true;
        connectToTarget();
        return {};
    }

    void close() override
    {
        stop();
        if (client == nullptr)
            return;
        if (active)
            jack->deactivate (client);
        active = false;
        for (auto*& port : outputPorts)
        {
            if (port != nullptr)
                jack->port_unregister (client, port);
            port = nullptr;
        }
        if (midiPort != nullptr)
            jack->port_unregister (client, midiPort);
        midiPort = nullptr;
    }

    bool isOpen() override { return active; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! active || newCallback == nullptr || newCallback == callback)
            return;
        stop();
        newCallback->audioDeviceAboutToStart (this);
        const juce::ScopedLock lock (callbackLock);
        callback = newCallback;
    }

    void stop() override
    {
        juce::AudioIODeviceCallback* old = nullptr;
        {
            const juce::ScopedLock lock (callbackLock);
            std::swap (old, callback);
        }
        if (old != nullptr)
            old->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return lastError; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return bufferSize; }
    int getInputLatencyInSamples() override { return 0; }

private:
    static constexpr int numOutputs = 2;

    juce::String fail (const juce::String& message)
    {
        close();
        lastError = message;
        return message;
    }

    // The outputs go to the target client's audio inputs in order, and every hardware MIDI
    // source to the MIDI input, as a new user expects sound and keys without a patchbay.
    void connectToTarget()
    {
        if (getName() == JackDeviceType::notConnected)
            return;
        juce::StringArray targets;
        for (auto& port : portNames (*jack, client, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput))
            if (port.upToFirstOccurrenceOf (":", false, false) == getName())
                targets.add (port);
        int next = 0;
        for (auto* port : outputPorts)
            if (port != nullptr && ! targets.isEmpty())
                jack->connect (client, jack->port_name (port), targets[juce::jmin (next++, targets.size() - 1)].toRawUTF8());
        for (auto& source : portNames (*jack, client, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput | JackPortIsPhysical))
            jack->connect (client, source.toRawUTF8(), jack->port_name (midiPort));
    }

    static int processCallback (jack_nframes_t frames, void* device)
    {
        static_cast<JackDevice*> (device)->process ((int) frames);
        return 0;
    }

    void process (int frames)
    {
        float* outputs[numOutputs] {};
        int count = 0;
        for (auto* port : outputPorts)
            if (port != nullptr)
                outputs[count++] = static_cast<float*> (jack->port_get_buffer (port, (jack_nframes_t) frames));

        // Never waits: while the callback is being changed the block stays silent.
        const juce::ScopedTryLock lock (callbackLock);
        if (! lock.isLocked() || callback == nullptr)
        {
            for (int c = 0; c < count; ++c)
                juce::FloatVectorOperations::clear (outputs[c], frames);
            return;
        }
        if (midiPort != nullptr && midiTarget != nullptr)
            forwardMidi (frames);
        callback->audioDeviceIOCallbackWithContext (nullptr, 0, outputs, count, frames, {});
    }

    // Each event is stamped with the time of its frame, so it lands at its place in the block.
    void forwardMidi (int frames)
    {
        void* buffer = jack->port_get_buffer (midiPort, (jack_nframes_t) frames);
        const auto events = jack->midi_get_event_count (buffer);
        if (events == 0)
            return;
        const double blockEnd = juce::Time::getMillisecondCounterHiRes() * 0.001;
        for (uint32_t i = 0; i < events; ++i)
        {
            jack_midi_event_t event {};
            if (jack->midi_event_get (&event, buffer, i) != 0 || ! isWholeMessage (event))
                continue;
            const double stamp = blockEnd - (frames - (int) event.time) / sampleRate;
            midiTarget->handleIncomingMidiMessage (nullptr, juce::MidiMessage (event.buffer, (int) event.size, stamp));
        }
    }

    // Channel and system messages of the length their status byte says; other clients may
    // send anything, and a truncated or running-status event is not a message.
    static bool isWholeMessage (const jack_midi_event_t& event)
    {
        if (event.size == 0 || event.buffer[0] < 0x80)
            return false;
        if (event.buffer[0] == 0xf0)
            return event.size >= 2 && event.buffer[event.size - 1] == 0xf7;
        return (int) event.size == juce::MidiMessage::getMessageLengthFromFirstByte (event.buffer[0]);
    }

    static int bufferSizeCallback (jack_nframes_t frames, void* device)
    {
        auto& self = *static_cast<JackDevice*> (device);
        self.bufferSize = (int) frames;
        // The server has stopped the graph; the callback prepares for the new size.
        const juce::ScopedLock lock (self.callbackLock);
        if (self.callback != nullptr)
        {
            self.callback->audioDeviceStopped();
            self.callback->audioDeviceAboutToStart (&self);
        }
        return 0;
    }

    static void shutdownCallback (jack_status_t, const char*, void* device)
    {
        static_cast<JackDevice*> (device)->triggerAsyncUpdate();
    }

    void handleAsyncUpdate() override
    {
        lastError = "the JACK server has stopped";
        const juce::ScopedLock lock (callbackLock);
        if (callback != nullptr)
            callback->audioDeviceError (lastError);
    }

    const JackLibrary* jack;
    juce::MidiInputCallback* midiTarget;
    jack_client_t* client = nullptr;
    jack_port_t* outputPorts[numOutputs] {};
    jack_port_t* midiPort = nullptr;
    juce::BigInteger activeOutputs;
    double sampleRate = 0;
    std::atomic<int> bufferSize { 0 };
    bool active = false;
    juce::String lastError;
    juce::CriticalSection callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;
};
} // namespace

const char* JackDeviceType::notConnected = "Not connected";

JackDeviceType::JackDeviceType (const juce::String& name, juce::MidiInputCallback* midi)
    : AudioIODeviceType ("JACK"), clientName (name), midiTarget (midi)
{
}

void JackDeviceType::scanForDevices()
{
    names.clear();
    auto* jack = JackLibrary::get();
    if (jack == nullptr)
        return;
    auto* probe = openProbe (*jack, clientName);
    if (probe == nullptr)
        return;
    // Clients that take audio, the sound card's first.
    for (auto flags : { (unsigned long) (JackPortIsInput | JackPortIsPhysical), (unsigned long) JackPortIsInput })
        for (auto& port : portNames (*jack, probe, JACK_DEFAULT_AUDIO_TYPE, flags))
        {
            const auto owner = port.upToFirstOccurrenceOf (":", false, false);
            if (! owner.startsWith (clientName))
                names.addIfNotAlreadyThere (owner);
        }
    jack->client_close (probe);
    names.add (notConnected);
}

juce::StringArray JackDeviceType::getDeviceNames (bool) const { return names; }
int JackDeviceType::getDefaultDeviceIndex (bool) const { return 0; }

int JackDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool) const
{
    return device != nullptr && device->getTypeName() == getTypeName() ? names.indexOf (device->getName()) : -1;
}

juce::AudioIODevice* JackDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    const auto name = outputDeviceName.isNotEmpty() ? outputDeviceName : inputDeviceName;
    if (! names.contains (name))
        return nullptr;
    return new JackDevice (name, clientName, midiTarget);
}
} // namespace kavel
