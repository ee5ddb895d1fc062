#pragma once

#include <juce_core/juce_core.h>

namespace kavel
{
// What the standalone app was asked for on its command line.
struct LaunchOptions
{
    bool help = false;
    bool listDevices = false;
    juce::String audioApi; // "JACK" or "ALSA" as the device manager names them; empty: as saved
    juce::String device;
    double rate = 0;       // 0: as saved
    int block = 0;         // 0: as saved
    int sound = -1;        // -1: as saved

    bool changesAudio() const { return audioApi.isNotEmpty() || device.isNotEmpty() || rate > 0 || block > 0; }
};

// Reads the arguments (without the program name). Returns an empty string when they make
// sense, else a message saying which argument is wrong and why.
juce::String parseLaunchOptions (const juce::StringArray& args, LaunchOptions& options);

juce::String launchUsage (const juce::String& programName);
} // namespace kavel
