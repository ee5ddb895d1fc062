#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "BankTestSupport.h"
#include "CoreInstrument.h"
#include "engine/BankLibrary.h"
#include "engine/SoundFontData.h"

// How banks reach the instrument: the search over candidate files, reading a file, and what the
// process does before, while and after the one load it makes. The loader runs once per process,
// so the tests that need it fresh run as a child process of this binary, with HOME pointing at a
// folder of their own banks.

using namespace test;
using State = BankLibrary::SlotStatus::State;

namespace
{
struct TempFolder
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kavel-banks-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    TempFolder() { root.createDirectory(); }
    ~TempFolder() { root.deleteRecursively(); }
    juce::File slotFolder (const char* slot) const
    {
        auto folder = root.getChildFile ("Documents/Kavel Lite/SoundFonts").getChildFile (juce::String ("Slot ") + slot);
        folder.createDirectory();
        return folder;
    }
};

juce::File writeFile (const juce::File& file, const std::vector<uint8_t>& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.data(), bytes.size());
    return file;
}

// A bank whose presets are the given General MIDI programs, each the 440 Hz sine.
sf2test::Writer programsBank (std::initializer_list<int> programs)
{
    auto w = sf2test::sineBank();
    w.presets.clear();
    for (int program : programs)
        w.presets.push_back ({ (uint16_t) program, 0, { { { sf2test::instrument, 0 } } } });
    return w;
}


struct Closing
{
    std::array<tsf*, 4> banks;
    ~Closing()
    {
        for (auto* b : banks)
            tsf_close (b);
    }
};

// Runs BankLoadingChild.<name> in a new process of this binary with HOME set to home.
juce::String runChild (const juce::String& name, const juce::File& home, int& exitCode)
{
    juce::ChildProcess process;
    const juce::StringArray command { "/usr/bin/env", "KAVEL_BANK_CHILD=1", "HOME=" + home.getFullPathName(),
                                      juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                      "--gtest_filter=BankLoadingChild." + name };
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        exitCode = -1;
        return "could not start the child process";
    }
    const auto output = process.readAllProcessOutput();
    exitCode = process.waitForProcessToFinish (120000) ? (int) process.getExitCode() : -2;
    return output;
}

bool inChild()
{
    return std::getenv ("KAVEL_BANK_CHILD") != nullptr;
}
} // namespace

TEST (BankSearch, ARefusedFileGivesWayToTheNextAndAFileIsReadOnce)
{
    TempFolder folder;
    const auto broken = writeFile (folder.root.getChildFile ("a-broken.sf2"), { 'R', 'I', 'F', 'F', 1, 2, 3 });
    const auto piano = writeFile (folder.root.getChildFile ("b-piano.sf2"), programsBank ({ 0, 4 }).build());
    const auto link = folder.root.getChildFile ("default-GM.sf2");
    ASSERT_TRUE (piano.createSymbolicLink (link, true));

    // Slot C: the broken file, then the piano; slot D: nothing of its own, the General MIDI bank
    // (the same file through a link) with its electric piano first.
    auto result = BankLibrary::loadCandidates ({ broken, piano }, {}, { link });
    Closing closing { result.banks };
    ASSERT_NE (result.banks[2], nullptr);
    ASSERT_NE (result.banks[3], nullptr);
    EXPECT_EQ (result.banks[2]->data.get(), result.banks[3]->data.get()); // one read for both slots
    EXPECT_EQ (result.banks[3]->data->presets[(size_t) result.banks[3]->presetOrder[0]].program, 4);
    EXPECT_EQ (result.banks[2]->data->presets[(size_t) result.banks[2]->presetOrder[0]].program, 0);

    const auto& c = result.status[2];
    EXPECT_EQ (c.state, State::playing);
    EXPECT_EQ (c.file, "b-piano.sf2");
    EXPECT_EQ (c.preset, "preset");
    EXPECT_TRUE (c.problem.startsWith ("a-broken.sf2: ")) << c.problem;
    EXPECT_EQ (result.status[3].state, State::playing);
    EXPECT_EQ (result.status[3].file, "default-GM.sf2");
    EXPECT_EQ (result.status[0].state, State::idle);

    // Nothing loads: each slot says which files failed and why, or that there were none.
    auto none = BankLibrary::loadCandidates ({ broken }, {}, {});
    Closing closingNone { none.banks };
    EXPECT_EQ (none.banks[2], nullptr);
    EXPECT_EQ (none.status[2].state, State::failed);
    EXPECT_EQ (none.status[2].file, "a-broken.sf2");
    EXPECT_TRUE (none.status[2].problem.contains ("a-broken.sf2: ")) << none.status[2].problem;
    EXPECT_EQ (none.status[3].state, State::failed);
    EXPECT_TRUE (none.status[3].problem.startsWith ("no .sf2 file")) << none.status[3].problem;
}

// The file reader is separate from the memory reader: every damaged file is refused there too,
// with a reason, and a good file gives the same bank as its bytes in memory.
TEST (BankSearch, FilesAreCheckedAsMemoryImagesAre)
{
    TempFolder folder;
    const auto valid = sf2test::sineBank().build();
    struct Case
    {
        const char* what;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases;
    for (size_t cut : { (size_t) 0, (size_t) 11, (size_t) 40, valid.size() / 2, valid.size() - 1 })
        cases.push_back ({ "truncated", std::vector<uint8_t> (valid.begin(), valid.begin() + (std::ptrdiff_t) cut) });
    auto bigSamples = valid;
    sf2test::setU32 (bigSamples, sf2test::findChunk (bigSamples, "smpl") + 4, 0x7ffffff0u);
    cases.push_back ({ "smpl size beyond the file", bigSamples });
    auto riffTooLong = valid;
    sf2test::setU32 (riffTooLong, 4, (uint32_t) valid.size());
    cases.push_back ({ "RIFF size beyond the file", riffTooLong });
    auto outside = sf2test::sineBank();
    outside.sampleHeaders[0].end = 100000;
    cases.push_back ({ "sample end beyond the data", outside.build() });
    auto noPresets = sf2test::sineBank();
    noPresets.presets.clear();
    cases.push_back ({ "no presets", noPresets.build() });

    for (const auto& c : cases)
    {
        const auto file = writeFile (folder.root.getChildFile ("bank.sf2"), c.file);
        std::string problem;
        EXPECT_EQ (sf2::loadFile (file.getFullPathName().toRawUTF8(), problem), nullptr) << c.what;
        EXPECT_FALSE (problem.empty()) << c.what;
    }
    std::string problem;
    EXPECT_EQ (sf2::loadFile (folder.root.getChildFile ("missing.sf2").getFullPathName().toRawUTF8(), problem), nullptr);
    EXPECT_EQ (problem, "the file cannot be opened");

    const auto file = writeFile (folder.root.getChildFile ("bank.sf2"), valid);
    const auto fromFile = sf2::loadFile (file.getFullPathName().toRawUTF8(), problem);
    const auto fromMemory = sf2::loadMemory (valid.data(), valid.size(), problem);
    ASSERT_NE (fromFile, nullptr);
    ASSERT_NE (fromMemory, nullptr);
    ASSERT_EQ (fromFile->samples.size(), fromMemory->samples.size());
    EXPECT_TRUE (std::equal (fromFile->samples.data(), fromFile->samples.data() + fromFile->samples.size(), fromMemory->samples.data()));
    EXPECT_EQ (fromFile->sampleHeaders.size(), fromMemory->sampleHeaders.size());
    EXPECT_EQ (fromFile->presets.size(), fromMemory->presets.size());
}

// Each of these runs in a fresh process with its own banks in the user folder.
TEST (BankLoading, EveryProcessLoadsOnlyWhenClassicSoundsAreWanted)
{
    TempFolder home;
    writeFile (home.slotFolder ("C").getChildFile ("piano.sf2"), programsBank ({ 0 }).build());
    writeFile (home.slotFolder ("D").getChildFile ("keys.sf2"), programsBank ({ 4 }).build());
    for (const char* child : { "SynthesisAloneLoadsNothing", "OfflineRenderSoundsFromTheFirstBlock", "RealTimeAsksAndDoesNotWait" })
    {
        int exitCode = 0;
        const auto output = runChild (child, home.root, exitCode);
        EXPECT_EQ (exitCode, 0) << child << "\n" << output;
        EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << child << "\n" << output;
    }
}

TEST (BankLoadingChild, SynthesisAloneLoadsNothing)
{
    if (! inChild())
        GTEST_SKIP() << "runs in a process of its own, started by BankLoading";
    CoreInstrument synth;
    setRaw (synth, "engine", 0.0f);
    synth.prepareToPlay (44100.0, 512);
    EXPECT_GT (peak (render (synth, 8192, 512, { on (0, 69, 1.0f) })), 0.01f);
    std::this_thread::sleep_for (std::chrono::milliseconds (400)); // longer than the loader's look-out
    EXPECT_EQ (BankLibrary::status (2).state, State::idle);
    EXPECT_EQ (BankLibrary::loadSeconds(), 0.0);
    EXPECT_EQ (synth.layer.banks[2], nullptr);
}

TEST (BankLoadingChild, OfflineRenderSoundsFromTheFirstBlock)
{
    if (! inChild())
        GTEST_SKIP() << "runs in a process of its own, started by BankLoading";
    CoreInstrument synth;
    setRaw (synth, "engine", 8.0f);
    setRaw (synth, "sampleProgram", 0.0f);
    setRaw (synth, "octave", 0.0f);
    setRaw (synth, "cut", 18000.0f);
    setRaw (synth, "stack1On", 1.0f); // the layers get their copies in the same wait
    synth.setNonRealtime (true);
    synth.prepareToPlay (44100.0, 512);
    const auto out = render (synth, 512, 512, { on (0, 69, 1.0f) });
    EXPECT_GT (peak (out, 0, 512), 0.01f);
    const auto status = BankLibrary::status (2);
    EXPECT_EQ (status.state, State::playing);
    EXPECT_EQ (status.file, "piano.sf2");
    EXPECT_EQ (BankLibrary::status (3).file, "keys.sf2");
    EXPECT_NE (synth.stack.layers[1].banks[2], nullptr);
}

TEST (BankLoadingChild, RealTimeAsksAndDoesNotWait)
{
    if (! inChild())
        GTEST_SKIP() << "runs in a process of its own, started by BankLoading";
    CoreInstrument synth;
    setRaw (synth, "engine", 8.0f);
    setRaw (synth, "sampleProgram", 0.0f);
    setRaw (synth, "octave", 0.0f);
    setRaw (synth, "cut", 18000.0f);
    synth.prepareToPlay (44100.0, 512);
    EXPECT_EQ (peak (render (synth, 512, 512, { on (0, 69, 1.0f) })), 0.0f); // not loaded yet: silent, as before
    // the block asked for the banks: they arrive without anyone else asking
    for (int tries = 0; tries < 200 && synth.layer.banks[2] == nullptr; ++tries)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        render (synth, 512, 512);
    }
    ASSERT_NE (synth.layer.banks[2], nullptr);
    EXPECT_GT (peak (render (synth, 4096, 512, { on (0, 69, 1.0f) }), 2048, 2048), 0.01f);
}
