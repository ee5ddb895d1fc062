// The standalone app: JUCE's window and plug-in holder, with JACK beside ALSA, options from the
// command line, and a plain refusal where there is no display.
#include "JackAudio.h"
#include "LaunchOptions.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <csignal>
#include <iostream>

namespace kavel
{
namespace
{
LaunchOptions launchOptions;
std::atomic<bool> terminationRequested { false };

const char* appName() { return JucePlugin_Name; }

// Compact list of block sizes: ALSA offers dozens.
juce::String describeSizes (const juce::Array<int>& sizes)
{
    if (sizes.size() > 4)
        return juce::String (sizes.getFirst()) + " to " + juce::String (sizes.getLast());
    juce::StringArray text;
    for (auto size : sizes)
        text.add (juce::String (size));
    return text.joinIntoString (", ");
}

juce::String describeRates (const juce::Array<double>& rates)
{
    juce::StringArray text;
    for (auto rate : rates)
        text.add (juce::String (juce::roundToInt (rate)));
    return text.joinIntoString (", ");
}

int listDevices()
{
    const juce::ScopedJuceInitialiser_GUI messages; // the message manager only; no window opens
    juce::OwnedArray<juce::AudioIODeviceType> types;
    types.add (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
    types.add (new JackDeviceType (appName(), nullptr));
    for (auto* type : types)
    {
        if (type == nullptr)
            continue;
        type->scanForDevices();
        const auto api = type->getTypeName().toLowerCase();
        std::cout << type->getTypeName() << " (--audio-api " << api << "):\n";
        const auto names = type->getDeviceNames (false);
        if (names.isEmpty())
            std::cout << (api == "jack" ? "  no JACK server is running\n" : "  no devices\n");
        for (auto& name : names)
        {
            std::unique_ptr<juce::AudioIODevice> device (type->createDevice (name, {}));
            std::cout << "  " << name;
            if (device != nullptr && ! device->getAvailableSampleRates().isEmpty())
                std::cout << "  (rates " << describeRates (device->getAvailableSampleRates())
                          << "; blocks " << describeSizes (device->getAvailableBufferSizes()) << ")";
            std::cout << "\n";
        }
    }
    return 0;
}

// The saved audio set-up with the command line's choices put in, so the device manager opens
// the chosen device once.
std::unique_ptr<juce::XmlElement> startupSetup (const juce::XmlElement* saved, const LaunchOptions& options)
{
    auto xml = saved != nullptr && saved->hasTagName ("DEVICESETUP") ? std::make_unique<juce::XmlElement> (*saved)
                                                                      : std::make_unique<juce::XmlElement> ("DEVICESETUP");
    if (options.audioApi.isNotEmpty() && xml->getStringAttribute ("deviceType") != options.audioApi)
    {
        // Another system's device names and settings mean nothing to this one.
        for (auto* attribute : { "audioDeviceName", "audioOutputDeviceName", "audioInputDeviceName", "audioDeviceRate", "audioDeviceBufferSize" })
            xml->removeAttribute (attribute);
        xml->setAttribute ("deviceType", options.audioApi);
    }
    if (options.device.isNotEmpty())
    {
        xml->removeAttribute ("audioDeviceName");
        xml->setAttribute ("audioOutputDeviceName", options.device);
        xml->setAttribute ("audioInputDeviceName", "");
    }
    if (options.rate > 0)
        xml->setAttribute ("audioDeviceRate", options.rate);
    if (options.block > 0)
        xml->setAttribute ("audioDeviceBufferSize", options.block);
    return xml;
}

juce::AudioIODeviceType* findType (juce::AudioDeviceManager& devices, const juce::String& name)
{
    for (auto* type : devices.getAvailableDeviceTypes())
        if (type->getTypeName() == name)
            return type;
    return nullptr;
}

class StandaloneApp : public juce::JUCEApplication, private juce::Timer
{
public:
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = appName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        // Written at quit only, so a refused start leaves the file as it was.
        options.millisecondsBeforeSaving = -1;
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return appName(); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            const juce::String display (std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "");
            std::cerr << appName() << ": no display found (DISPLAY is "
                      << (display.isEmpty() ? juce::String ("not set") : "\"" + display + "\"")
                      << "), so the window cannot open. --help and --list-devices work without one.\n";
            refuse (1);
            return;
        }

        auto* settings = appProperties.getUserSettings();
        savedAudio = settings->getXmlValue ("audioSetup");
        // The holder opens its devices as it is made, before JACK is among them: it is given a
        // device name no system has, so nothing opens until the real set-up below.
        settings->removeValue ("audioSetup");
        juce::AudioDeviceManager::AudioDeviceSetup nothing;
        nothing.outputDeviceName = nothing.inputDeviceName = "-";
        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings, false, juce::String(), &nothing);
        if (savedAudio != nullptr)
            settings->setValue ("audioSetup", savedAudio.get());

        auto& holder = *window->pluginHolder;
        auto jack = std::make_unique<JackDeviceType> (appName(), &holder.player);
        jack->scanForDevices();
        holder.deviceManager.addAudioDeviceType (std::move (jack));

        const auto problem = openDevices (holder);
        if (problem.isNotEmpty())
        {
            std::cerr << appName() << ": " << problem << "\n";
            refuse (2);
            return;
        }
        describeSetup (holder);

        window->setVisible (true);
        if (fellBackFromJack)
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "JACK is not running",
                                                    "No JACK server answered, so Kavel Lite plays through ALSA. Start JACK "
                                                    "(or PipeWire's JACK service) and choose JACK again under Options, "
                                                    "Audio/MIDI Settings.");

        startTimer (100);
    }

    void shutdown() override
    {
        stopTimer();
        auto* settings = appProperties.getUserSettings();
        if (window != nullptr)
        {
            auto& holder = *window->pluginHolder;
            auto& devices = holder.deviceManager;
            auto audio = devices.createStateXml();
            if (fellBackFromJack && devices.getCurrentAudioDeviceType() == "ALSA")
                audio = std::move (requestedAudio); // JACK stays the choice for the next start
            if (! refused)
                holder.savePluginState();
            // JACK's thread hands MIDI to the player: it stops before the player goes.
            devices.closeAudioDevice();
            window = nullptr;
            if (! refused)
                settings->setValue ("audioSetup", audio.get());
        }
        if (refused)
            settings->setNeedsToBeSaved (false);
        else
            appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
            return;
        }
        quit();
    }

private:
    void timerCallback() override
    {
        if (terminationRequested.exchange (false))
            systemRequestedQuit();
    }

    void refuse (int status)
    {
        refused = true;
        setApplicationReturnValue (status);
        quit();
    }

    // Opens the saved set-up with the command line's choices; a choice the devices do not offer
    // comes back as a message.
    juce::String openDevices (juce::StandalonePluginHolder& holder)
    {
        auto& devices = holder.deviceManager;
        const auto& options = launchOptions;
        // Nothing saved and nothing asked: the device manager's own default.
        std::unique_ptr<juce::XmlElement> setup;
        if (savedAudio != nullptr || options.changesAudio())
        {
            setup = startupSetup (savedAudio.get(), options);
            if (setup->getStringAttribute ("deviceType").isEmpty())
                setup->setAttribute ("deviceType", devices.getCurrentAudioDeviceType());
            if (auto* type = findType (devices, setup->getStringAttribute ("deviceType")))
            {
                const auto names = type->getDeviceNames (false);
                if (options.device.isNotEmpty())
                {
                    const auto index = names.indexOf (options.device, true);
                    // Without a JACK server there is nothing to check the name against yet.
                    if (index < 0 && ! (type->getTypeName() == "JACK" && names.isEmpty()))
                        return "--device '" + options.device + "': " + type->getTypeName() + " has no such device ("
                               + (names.isEmpty() ? juce::String ("it has none") : "it has " + names.joinIntoString (", ")) + ")";
                    setup->setAttribute ("audioOutputDeviceName", index >= 0 ? names[index] : options.device);
                }
                // A set-up naming no device opens none: the system's default device it is.
                if (setup->getStringAttribute ("audioDeviceName").isEmpty() && setup->getStringAttribute ("audioOutputDeviceName").isEmpty()
                    && ! names.isEmpty())
                    setup->setAttribute ("audioOutputDeviceName", names[juce::jmax (0, type->getDefaultDeviceIndex (false))]);
            }
        }

        devices.initialise (holder.getNumInputChannels(), holder.getNumOutputChannels(), setup.get(), true);
        requestedAudio = std::move (setup);

        if (devices.getCurrentAudioDeviceType() == "JACK" && devices.getCurrentAudioDevice() == nullptr)
        {
            std::cerr << appName() << ": no JACK server is running, so it plays through ALSA instead\n";
            fellBackFromJack = true;
            devices.setCurrentAudioDeviceType ("ALSA", true);
            if (options.rate > 0 || options.block > 0)
            {
                auto alsa = devices.getAudioDeviceSetup();
                alsa.sampleRate = options.rate > 0 ? options.rate : alsa.sampleRate;
                alsa.bufferSize = options.block > 0 ? options.block : alsa.bufferSize;
                devices.setAudioDeviceSetup (alsa, true);
            }
        }

        auto* device = devices.getCurrentAudioDevice();
        if (device == nullptr)
        {
            if (options.changesAudio())
                std::cerr << appName() << ": no " << devices.getCurrentAudioDeviceType() << " device could be opened\n";
        }
        else if (options.rate > 0 && juce::roundToInt (device->getCurrentSampleRate()) != juce::roundToInt (options.rate))
        {
            return "--rate " + juce::String (juce::roundToInt (options.rate)) + ": " + device->getTypeName() + " \"" + device->getName()
                   + "\" offers " + describeRates (device->getAvailableSampleRates()) + " Hz";
        }
        else if (options.block > 0 && device->getCurrentBufferSizeSamples() != options.block)
        {
            return "--block " + juce::String (options.block) + ": " + device->getTypeName() + " \"" + device->getName()
                   + "\" offers " + describeSizes (device->getAvailableBufferSizes()) + " samples";
        }

        if (options.sound >= 0)
        {
            auto& processor = *holder.processor;
            const int sounds = processor.getNumPrograms();
            if (options.sound >= sounds)
                return "--sound " + juce::String (options.sound) + ": there are " + juce::String (sounds) + " sounds, 0 to "
                       + juce::String (sounds - 1);
            processor.setCurrentProgram (options.sound);
        }
        return {};
    }

    // One line a script or a log can read.
    static void describeSetup (juce::StandalonePluginHolder& holder)
    {
        auto& processor = *holder.processor;
        const int sound = processor.getCurrentProgram();
        std::cout << appName() << ": sound " << sound << " \"" << processor.getProgramName (sound) << "\"; ";
        if (auto* device = holder.deviceManager.getCurrentAudioDevice())
            std::cout << device->getTypeName() << " \"" << device->getName() << "\" at " << juce::roundToInt (device->getCurrentSampleRate())
                      << " Hz, " << device->getCurrentBufferSizeSamples() << " samples a block\n";
        else
            std::cout << "no audio device is open\n";
        std::cout.flush();
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    std::unique_ptr<juce::XmlElement> savedAudio, requestedAudio;
    bool refused = false;
    bool fellBackFromJack = false;
};
} // namespace
} // namespace kavel

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new kavel::StandaloneApp(); }

// The options are read before anything touches the display, so --help and --list-devices work
// over ssh and in scripts.
int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    const juce::String program = argc > 0 ? juce::String::fromUTF8 (argv[0]) : juce::String (kavel::appName());

    const auto error = kavel::parseLaunchOptions (args, kavel::launchOptions);
    if (error.isNotEmpty())
    {
        std::cerr << kavel::appName() << ": " << error << "\nSee --help for the options.\n";
        return 2;
    }
    if (kavel::launchOptions.help)
    {
        std::cout << kavel::launchUsage (program);
        return 0;
    }
    if (kavel::launchOptions.listDevices)
        return kavel::listDevices();

    // A session manager's SIGTERM quits as closing the window does, settings saved.
    struct sigaction action {};
    action.sa_handler = [] (int) { kavel::terminationRequested = true; };
    sigaction (SIGTERM, &action, nullptr);

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
