#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace kavel
{
// JACK as a device type for the standalone app: two audio outputs and a MIDI input, all on one
// client named after the app, so a patchbay (or PipeWire's JACK interface) routes both. libjack
// is loaded when first needed; without it the type simply has no devices.
//
// A "device" is the client the outputs are connected to when the app starts (the sound card,
// "system", by default), or "Not connected" for a session manager that restores connections.
// Sample rate and block size are the server's.
class JackDeviceType : public juce::AudioIODeviceType
{
public:
    // MIDI arriving at the input port goes to `midiTarget` from JACK's process thread, before the
    // block it belongs to is rendered.
    JackDeviceType (const juce::String& clientName, juce::MidiInputCallback* midiTarget);

    static const char* notConnected;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    juce::String clientName;
    juce::MidiInputCallback* midiTarget;
    juce::StringArray names;
};
} // namespace kavel
