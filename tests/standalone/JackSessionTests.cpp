#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

// Runs the standalone app in a JACK session of its own: a JACK server with its dummy driver (no
// sound card), the app started on it as a user or a session manager would, and a JACK client of
// the test's own that plays notes into the app and records what comes out.
namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string appClient = "Kavel Lite";

std::string readText (const std::string& path)
{
    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child process with its own environment, its output in a file.
class Process
{
public:
    Process (const std::vector<std::string>& args, const std::map<std::string, std::optional<std::string>>& env, const std::string& outputFile)
        : output (outputFile)
    {
        std::map<std::string, std::string> vars;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry (*e);
            const auto eq = entry.find ('=');
            if (eq != std::string::npos)
                vars[entry.substr (0, eq)] = entry.substr (eq + 1);
        }
        for (auto& [name, value] : env)
        {
            if (value)
                vars[name] = *value;
            else
                vars.erase (name);
        }
        std::vector<std::string> envText;
        for (auto& [name, value] : vars)
            envText.push_back (name + "=" + value);
        std::vector<char*> envp, argv;
        for (auto& e : envText)
            envp.push_back (e.data());
        envp.push_back (nullptr);
        std::vector<std::string> argCopy (args);
        for (auto& a : argCopy)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
    }

    ~Process() { kill(); }

    bool started() const { return pid > 0; }

    // The exit status (128 + signal for a signal), or nothing if it still runs after `timeout`.
    std::optional<int> wait (std::chrono::milliseconds timeout)
    {
        if (status)
            return status;
        const auto end = Clock::now() + timeout;
        while (pid > 0)
        {
            int raw = 0;
            if (waitpid (pid, &raw, WNOHANG) == pid)
            {
                pid = -1;
                status = WIFEXITED (raw) ? WEXITSTATUS (raw) : 128 + WTERMSIG (raw);
                break;
            }
            if (Clock::now() > end)
                break;
            std::this_thread::sleep_for (20ms);
        }
        return status;
    }

    void signal (int sig)
    {
        if (pid > 0)
            ::kill (pid, sig);
    }

    void kill()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            wait (5s);
        }
    }

    std::string text() const { return readText (output); }

private:
    pid_t pid = -1;
    std::optional<int> status;
    std::string output;
};

template <typename Condition>
bool waitFor (Condition condition, std::chrono::milliseconds timeout)
{
    const auto end = Clock::now() + timeout;
    while (! condition())
    {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for (50ms);
    }
    return true;
}

std::string makeTemporaryFolder()
{
    char pattern[] = "/tmp/kavel-jack-XXXXXX";
    const char* made = mkdtemp (pattern);
    return made != nullptr ? made : "";
}

// The test's own JACK client: a MIDI output that sends one note when asked, and two audio
// inputs recorded into fixed buffers.
struct Listener
{
    jack_client_t* client = nullptr;
    jack_port_t* midiOut = nullptr;
    jack_port_t* in[2] {};
    std::vector<float> recorded[2];
    std::atomic<int> framesRecorded { 0 };
    std::atomic<bool> recording { false };
    std::atomic<int> notesToSend { 0 };

    static int process (jack_nframes_t frames, void* self)
    {
        auto& me = *static_cast<Listener*> (self);
        void* midi = jack_port_get_buffer (me.midiOut, frames);
        jack_midi_clear_buffer (midi);
        if (me.notesToSend.load() > 0)
        {
            const jack_midi_data_t noteOn[] = { 0x90, 60, 100 };
            jack_midi_event_write (midi, 0, noteOn, sizeof (noteOn));
            --me.notesToSend;
        }
        if (me.recording)
        {
            const int at = me.framesRecorded;
            const int n = std::min ((int) frames, (int) me.recorded[0].size() - at);
            for (int c = 0; c < 2; ++c)
            {
                auto* samples = static_cast<const float*> (jack_port_get_buffer (me.in[c], frames));
                std::copy (samples, samples + n, me.recorded[c].begin() + at);
            }
            me.framesRecorded = at + n;
        }
        return 0;
    }

    // Records `frames` frames of the inputs; false if JACK did not deliver them in time.
    bool record (int frames)
    {
        for (auto& channel : recorded)
            channel.assign ((size_t) frames, 0.0f);
        framesRecorded = 0;
        recording = true;
        const bool complete = waitFor ([&] { return framesRecorded.load() >= frames; }, 60s);
        recording = false;
        return complete;
    }

    ~Listener()
    {
        if (client != nullptr)
            jack_client_close (client);
    }
};

float peak (const std::vector<float>& samples)
{
    float p = 0;
    for (auto s : samples)
        p = std::max (p, std::abs (s));
    return p;
}

class JackSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* display = std::getenv ("DISPLAY");
        hasDisplay = display != nullptr && *display != 0;
        home = makeTemporaryFolder();
        ASSERT_FALSE (home.empty());
        // libjack reports every refused connection while the server starts.
        jack_set_error_function ([] (const char*) {});
        jack_set_info_function ([] (const char*) {});
        serverName = "kavel-test-" + std::to_string (getpid());
        // In sync mode the server waits for a slow app (a sanitizer build, a loaded machine)
        // instead of dropping its output, so what is recorded is what it played.
        const std::vector<std::string> jackd { "/usr/bin/jackd", "--no-realtime", "--sync", "--timeout", "5000", "--name", serverName,
                                               "-d", "dummy", "-r", "48000", "-p", "256" };
        server = std::make_unique<Process> (jackd, std::map<std::string, std::optional<std::string>> {}, home + "/jackd.log");
        ASSERT_TRUE (server->started()) << "jackd could not be run: install JACK's server (Debian jackd2)";
        // The server is up once a client gets in.
        const bool up = waitFor ([&]
        {
            jack_status_t status {};
            listener.client = jack_client_open ("kavel-test", jack_options_t (JackNoStartServer | JackServerName), &status, serverName.c_str());
            return listener.client != nullptr || server->wait (0ms).has_value();
        }, 15s);
        ASSERT_TRUE (up && listener.client != nullptr) << "the JACK server did not start on this machine:\n" << server->text();
    }

    void TearDown() override
    {
        app.reset();
        if (listener.client != nullptr)
            jack_client_close (listener.client);
        listener.client = nullptr;
        if (server != nullptr)
        {
            server->signal (SIGTERM);
            if (! server->wait (10s))
                server->kill();
        }
        if (! home.empty())
            std::system (("rm -rf '" + home + "'").c_str());
    }

    // The app's environment: its own home (so its remembered settings are the test's), this
    // test's JACK server, and a display or none.
    std::map<std::string, std::optional<std::string>> appEnvironment (bool withDisplay, const std::string& jackServer)
    {
        std::map<std::string, std::optional<std::string>> env { { "HOME", home }, { "JACK_DEFAULT_SERVER", jackServer }, { "JACK_NO_START_SERVER", "1" } };
        if (! withDisplay)
        {
            // Where a desktop runs on :0, an unset DISPLAY would still find it.
            env["DISPLAY"] = access ("/tmp/.X11-unix/X0", F_OK) == 0 ? std::optional<std::string> (":97531") : std::nullopt;
        }
        return env;
    }

    std::unique_ptr<Process> startApp (std::vector<std::string> options, bool withDisplay = true, const std::string& jackServer = {})
    {
        options.insert (options.begin(), KAVEL_STANDALONE_FILE);
        static int runs = 0;
        return std::make_unique<Process> (options, appEnvironment (withDisplay, jackServer.empty() ? serverName : jackServer),
                                          home + "/app-" + std::to_string (++runs) + ".log");
    }

    // Runs the app to its end (it must end by itself within the time).
    std::pair<int, std::string> runApp (std::vector<std::string> options, bool withDisplay = true)
    {
        auto process = startApp (std::move (options), withDisplay);
        const auto status = process->wait (60s);
        return { status.value_or (-1), process->text() };
    }

    bool portExists (const std::string& name) { return jack_port_by_name (listener.client, name.c_str()) != nullptr; }

    bool appPortsExist()
    {
        return portExists (appClient + ":out_1") && portExists (appClient + ":out_2") && portExists (appClient + ":midi_in");
    }

    bool connected (const std::string& from, const std::string& to)
    {
        auto* port = jack_port_by_name (listener.client, from.c_str());
        return port != nullptr && jack_port_connected_to (port, to.c_str());
    }

    // Asks the app to quit as a session manager does; true when it ended cleanly in time.
    ::testing::AssertionResult quitApp()
    {
        app->signal (SIGTERM);
        const auto status = app->wait (30s);
        if (status.has_value() && *status == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the app " << (status ? "ended with status " + std::to_string (*status) : std::string ("did not end"))
                                             << " after SIGTERM:\n" << app->text();
    }

    std::string settingsText() { return readText (home + "/.config/Kavel Lite.settings"); }

    bool hasDisplay = false;
    std::string home, serverName;
    std::unique_ptr<Process> server, app;
    Listener listener;
};

TEST_F (JackSession, AppPlaysANoteFromItsMidiPortAndLeavesWithItsPorts)
{
    if (! hasDisplay)
        GTEST_SKIP() << "no X display; run the tests through scripts/with-display.sh";

    app = startApp ({ "--audio-api", "jack" });
    ASSERT_TRUE (waitFor ([&] { return appPortsExist() || app->wait (0ms).has_value(); }, 60s) && appPortsExist())
        << "the app's JACK ports did not appear:\n" << app->text();
    // Without a patchbay the outputs reach the sound card.
    EXPECT_TRUE (waitFor ([&] { return connected (appClient + ":out_1", "system:playback_1") && connected (appClient + ":out_2", "system:playback_2"); }, 10s));

    listener.midiOut = jack_port_register (listener.client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    listener.in[0] = jack_port_register (listener.client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    listener.in[1] = jack_port_register (listener.client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    ASSERT_TRUE (listener.midiOut != nullptr && listener.in[0] != nullptr && listener.in[1] != nullptr);
    jack_set_process_callback (listener.client, Listener::process, &listener);
    ASSERT_EQ (jack_activate (listener.client), 0);
    const std::string me = jack_get_client_name (listener.client);
    ASSERT_EQ (jack_connect (listener.client, (me + ":midi_out").c_str(), (appClient + ":midi_in").c_str()), 0);
    ASSERT_EQ (jack_connect (listener.client, (appClient + ":out_1").c_str(), (me + ":in_1").c_str()), 0);
    ASSERT_EQ (jack_connect (listener.client, (appClient + ":out_2").c_str(), (me + ":in_2").c_str()), 0);

    // Silent until played, then a second of sound on both outputs.
    ASSERT_TRUE (listener.record (12000));
    EXPECT_LT (peak (listener.recorded[0]), 1.0e-4f);
    listener.notesToSend = 1;
    ASSERT_TRUE (listener.record (48000));
    EXPECT_GT (peak (listener.recorded[0]), 0.01f);
    EXPECT_GT (peak (listener.recorded[1]), 0.01f);

    EXPECT_TRUE (quitApp());
    EXPECT_FALSE (portExists (appClient + ":out_1"));
    EXPECT_FALSE (portExists (appClient + ":out_2"));
    EXPECT_FALSE (portExists (appClient + ":midi_in"));

    // JACK is remembered: a start without options comes back to it.
    EXPECT_NE (settingsText().find ("deviceType=\"JACK\""), std::string::npos) << settingsText();
    app = startApp ({});
    EXPECT_TRUE (waitFor ([&] { return appPortsExist() || app->wait (0ms).has_value(); }, 60s) && appPortsExist()) << app->text();
    EXPECT_TRUE (quitApp());
}

TEST_F (JackSession, CommandLineOptionsReachTheDeviceSetUp)
{
    if (! hasDisplay)
        GTEST_SKIP() << "no X display; run the tests through scripts/with-display.sh";

    app = startApp ({ "--audio-api", "jack", "--device", "Not connected", "--rate", "48000", "--block", "256", "--sound", "3" });
    ASSERT_TRUE (waitFor ([&] { return appPortsExist() || app->wait (0ms).has_value(); }, 60s) && appPortsExist()) << app->text();
    ASSERT_TRUE (waitFor ([&] { return app->text().find ("samples a block") != std::string::npos; }, 10s)) << app->text();
    const auto said = app->text();
    EXPECT_NE (said.find ("sound 3 \""), std::string::npos) << said;
    EXPECT_NE (said.find ("JACK \"Not connected\" at 48000 Hz, 256 samples a block"), std::string::npos) << said;
    EXPECT_FALSE (connected (appClient + ":out_1", "system:playback_1"));
    EXPECT_TRUE (quitApp());
    // The last sound is what the next start opens with.
    app = startApp ({});
    ASSERT_TRUE (waitFor ([&] { return app->text().find ("samples a block") != std::string::npos || app->wait (0ms).has_value(); }, 60s)) << app->text();
    EXPECT_NE (app->text().find ("sound 3 \""), std::string::npos) << app->text();
    EXPECT_TRUE (quitApp());
}

TEST_F (JackSession, BadValuesAreRefusedAndNothingIsSaved)
{
    struct Case
    {
        std::vector<std::string> options;
        std::string message;
        bool needsDevices; // refused once the devices are known, so the window's display is needed
    };
    const Case cases[] = {
        { { "--rate", "fast" }, "--rate 'fast'", false },
        { { "--rate", "48000.5" }, "--rate '48000.5'", false },
        { { "--block", "0" }, "--block '0'", false },
        { { "--sound", "-1" }, "--sound '-1'", false },
        { { "--audio-api", "coreaudio" }, "--audio-api 'coreaudio'", false },
        { { "--device" }, "--device needs a value", false },
        { { "--volume", "11" }, "unknown option '--volume'", false },
        { { "--audio-api", "jack", "--rate", "44100" }, "--rate 44100: JACK \"system\" offers 48000 Hz", true },
        { { "--audio-api", "jack", "--block", "512" }, "--block 512: JACK \"system\" offers 256 samples", true },
        { { "--audio-api", "jack", "--device", "nowhere" }, "--device 'nowhere': JACK has no such device", true },
        { { "--sound", "100000" }, "--sound 100000: there are", true },
    };
    for (auto& c : cases)
    {
        if (c.needsDevices && ! hasDisplay)
            continue;
        const auto [status, said] = runApp (c.options, c.needsDevices);
        EXPECT_EQ (status, 2) << c.message << "\n" << said;
        EXPECT_NE (said.find (c.message), std::string::npos) << said;
        EXPECT_EQ (settingsText(), "") << c.message;
    }
}

TEST_F (JackSession, WithoutADisplayHelpAndDeviceListWorkAndTheWindowSaysSo)
{
    auto [status, said] = runApp ({ "--help" }, false);
    EXPECT_EQ (status, 0) << said;
    EXPECT_NE (said.find ("--audio-api"), std::string::npos) << said;

    std::tie (status, said) = runApp ({ "--list-devices" }, false);
    EXPECT_EQ (status, 0) << said;
    EXPECT_NE (said.find ("JACK (--audio-api jack):\n  system  (rates 48000; blocks 256)"), std::string::npos) << said;

    for (auto options : { std::vector<std::string> {}, std::vector<std::string> { "--audio-api", "jack" } })
    {
        std::tie (status, said) = runApp (options, false);
        EXPECT_EQ (status, 1) << said;
        EXPECT_NE (said.find ("no display found"), std::string::npos) << said;
    }
}

TEST_F (JackSession, WithoutAJackServerTheAppPlaysThroughAlsaAndKeepsJackChosen)
{
    if (! hasDisplay)
        GTEST_SKIP() << "no X display; run the tests through scripts/with-display.sh";

    app = startApp ({ "--audio-api", "jack" }, true, "kavel-no-such-server");
    ASSERT_TRUE (waitFor ([&] { return app->text().find ("Kavel Lite: sound") != std::string::npos || app->wait (0ms).has_value(); }, 60s)) << app->text();
    EXPECT_NE (app->text().find ("no JACK server is running, so it plays through ALSA instead"), std::string::npos) << app->text();
    EXPECT_FALSE (app->wait (0ms).has_value()) << app->text();
    EXPECT_TRUE (quitApp());
    EXPECT_NE (settingsText().find ("deviceType=\"JACK\""), std::string::npos) << settingsText();
}
} // namespace
