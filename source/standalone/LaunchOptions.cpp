#include "LaunchOptions.h"

namespace kavel
{
namespace
{
// A whole decimal number in [low, high]; anything else (empty, signs, fractions, trailing
// text) is refused.
bool readWholeNumber (const juce::String& text, juce::int64 low, juce::int64 high, juce::int64& result)
{
    if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
        return false;
    result = text.getLargeIntValue();
    return result >= low && result <= high;
}
} // namespace

juce::String parseLaunchOptions (const juce::StringArray& args, LaunchOptions& options)
{
    options = {};
    for (int i = 0; i < args.size(); ++i)
    {
        auto arg = args[i];
        juce::String value;
        bool hasValue = false;
        // --name=value as well as --name value.
        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            value = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
            hasValue = true;
        }

        if (arg == "--help" || arg == "-h")
        {
            options.help = true;
            continue;
        }
        if (arg == "--list-devices")
        {
            options.listDevices = true;
            continue;
        }

        const bool takesValue = arg == "--audio-api" || arg == "--device" || arg == "--rate" || arg == "--block" || arg == "--sound";
        if (! takesValue)
            return "unknown option '" + args[i] + "'";
        if (! hasValue)
        {
            if (i + 1 >= args.size())
                return arg + " needs a value";
            value = args[++i];
        }

        juce::int64 number = 0;
        if (arg == "--audio-api")
        {
            if (value.equalsIgnoreCase ("jack"))
                options.audioApi = "JACK";
            else if (value.equalsIgnoreCase ("alsa"))
                options.audioApi = "ALSA";
            else
                return "--audio-api '" + value + "': choose jack or alsa";
        }
        else if (arg == "--device")
        {
            if (value.trim().isEmpty())
                return "--device needs a device name (--list-devices shows them)";
            options.device = value.trim();
        }
        else if (arg == "--rate")
        {
            if (! readWholeNumber (value, 8000, 768000, number))
                return "--rate '" + value + "': give the sample rate in Hz, a whole number from 8000 to 768000";
            options.rate = (double) number;
        }
        else if (arg == "--block")
        {
            if (! readWholeNumber (value, 16, 8192, number))
                return "--block '" + value + "': give the block size in samples, a whole number from 16 to 8192";
            options.block = (int) number;
        }
        else if (arg == "--sound")
        {
            if (! readWholeNumber (value, 0, 1000000, number))
                return "--sound '" + value + "': give the sound's number, counting from 0";
            options.sound = (int) number;
        }
    }
    return {};
}

juce::String launchUsage (const juce::String& programName)
{
    return "Usage: " + programName + " [options]\n"
           "Plays Kavel Lite in its own window, through ALSA or JACK (PipeWire's JACK too).\n"
           "\n"
           "  --help               show this text and exit\n"
           "  --list-devices       list the audio systems, their devices, sample rates and\n"
           "                       block sizes, and exit (needs no display)\n"
           "  --audio-api API      jack or alsa\n"
           "  --device NAME        the device to play through; with JACK, the client the\n"
           "                       outputs are connected to, or \"Not connected\"\n"
           "  --rate HZ            sample rate (with JACK, the server's)\n"
           "  --block N            block size in samples (with JACK, the server's)\n"
           "  --sound INDEX        the sound to start with, counting from 0 in the browser's order\n"
           "\n"
           "Without options the app starts as it was last left. The audio settings a start\n"
           "opens are remembered for the next one. A wrong value is refused with exit status 2;\n"
           "no display gives exit status 1.\n";
}
} // namespace kavel
