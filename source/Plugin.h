#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "arp/ArpParameters.h"
#include "arp/KavelArp.h"
#include "engine/PerformanceSynthesiser.h"
#include "engine/SoundFont.h"
#include "engine/VoiceContext.h"
#include "InstrumentSettings.h"
#include "OnScreenKeyboard.h"
#include "Parameters.h"
#include "fx/EffectParameters.h"
#include "fx/MasterChain.h"
#include "presets/StoredSound.h"

struct ChainSettings;

// The instrument's audio processor. The top-level instance talks to the host; three
// children built by it play sound layers 2 to 4 and are driven directly by the parent.
class Synth : public juce::AudioProcessor
{
public:
    using UserPatch = StoredSound;

    struct HeldNote
    {
        int note = 0;
        int channel = 0;
        float velocity = 0.0f;
        bool held = false;
    };

    static constexpr int factoryCount = factorySoundCount;
    static constexpr int heldCapacity = 2048;

    explicit Synth (Synth* parent = nullptr);
    ~Synth() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Parameter reading. val() searches the tree by name: message thread and tests only.
    float val (const char* id) const;
    float value (Param p) const { return readValue (paramValues, p); }
    static const char* parameterId (int index);
    static const char* performanceId (int index);
    static const char* stackId (int layer, int column);
    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    // Block processing and voice allocation
    void renderVoicedInstrument (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& events); // reads the settings first
    void voiceEvent (const juce::MidiMessage& message, int playMode, bool toBank);
    void targetMono (int playMode, bool toBank);
    void trimPolyphony (bool toBank, int limit);
    // Copies this layer's parameter values into `settings` and the voices' context; a block
    // reads only those copies.
    void readLayerSettings();
    void resetVoiceModes();
    void silenceAllVoices(); // every synthesis and bank voice stops at once, no release
    int soundingNotes (bool toBank);
    int activeVoiceCount() const;

    // Recorded-instrument bank player
    tsf* selectedBank() const;
    int selectedSlot() const; // the slot "sampleProgram" and "wave" choose now; wave rounds as the voice does
    void pianoEvent (const juce::MidiMessage& message);
    void renderPianoRange (juce::AudioBuffer<float>& buffer, int start, int length);
    void resetPiano();
    // Banks arrive from the process-wide loader; the audio thread takes them over between blocks.
    void receiveBanks (const std::array<tsf*, 4>& loaded, bool direct);
    void adoptLoadedBanks();
    void awaitBank(); // offline: waits (bounded) for a bank still loading; real time: only asks for it
    static constexpr int offlineBankWaitMs = 30000;
    static constexpr float bankGainDb = 6.0f; // brings General MIDI pianos to the synthesis engines' level
    bool bankLoaded (int slot) const { return slot >= 0 && slot < 4 && bankReady[(size_t) slot].load(); }

    // Layer stack
    void renderSoundStack (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& events);
    void selectLayerASound (int index);

    // Sounds and programs
    static UserPatch factoryPatch (int index);
    UserPatch libraryPatch (int index);
    juce::String getCategory (int index);
    void patch (int index);
    static juce::String cleanPatchName (const juce::String& name);

    // Preset library files
    static juce::var encodePatch (const UserPatch& sound);
    bool exportLibrary (const juce::File& file, bool currentSoundOnly, juce::String& message);

    // Plug-in state
    void storeImportedState (juce::ValueTree& state);

    // "editorWidth" and "fxRackSlots" live here rather than in the parameter tree, so the
    // message thread never writes the tree while a host thread copies or replaces it.
    // getStateInformation puts them into its copy; setStateInformation takes them out.
    std::atomic<int> editorWidth { 0 }; // 0: no editor was ever shown
    juce::String getRackSlots() const;
    void setRackSlots (const juce::String& text);

    // Members, in declaration order
    juce::AudioProcessorValueTreeState parameters;
    PerformanceSynthesiser synthesiser;
    juce::MidiKeyboardState keyboardState;
    OnScreenKeyboard onScreenKeyboard { keyboardState }; // its keys reach the block without the state's lock
    std::atomic<int> currentProgram { 0 };
    ParameterValues paramValues {}; // resolved once, at construction
    EffectParameterValues fxValues {}; // likewise, the effect rack's
    LayerSettings settings;         // this block's values for this layer
    StackSettings stackSettings;    // this block's layer mix (top-level instance)
    VoiceContext voiceContext;
    bool arpWasOn = false;
    KavelArp arp;
    juce::MidiBuffer arpMidi;
    juce::MidiBuffer keyboardMidi; // the block's MIDI without SysEx, with the on-screen keys
    MasterChain masterChain; // everything after the voices; prepared in the top-level instance only
    std::atomic<float> peakLevel { 0.0f };
    std::atomic<int> blockCounter { 0 };
    std::atomic<double> hostTempo { 120.0 };
    std::array<tsf*, 4> banks {};
    std::array<std::atomic<tsf*>, 4> pendingBanks {};
    std::array<std::atomic<bool>, 4> bankReady {};
    int bankDirty = -1;
    int bankOctave = -99;
    int noteMap[16][128];
    float bankFilterState[2] {};
    float bankModWheel[16] {};
    double bankLfoPhase = 0.0;
    juce::CriticalSection libraryLock;
    std::vector<UserPatch> librarySounds;
    std::atomic<int> libraryRevision { 0 };
    std::array<HeldNote, heldCapacity> heldNotes {};
    int heldCount = 0;
    int glideBaseNote = 60;
    int monoNote = -1, monoChannel = -1;
    bool monoActive = false, monoStarted = false;
    bool sustainDown[16] {};
    double glideCurrent = 0.0, glideTarget = 0.0;
    int glideRemaining = 0;
    double glideIncrement = 0.0;
    int glideSteps = 0;
    int lastPlayMode = 0, lastEngine = 0, lastSampleProgram = 0, lastOctave = 0;
    int lastProgram = -1;
    juce::MidiBuffer emptyMidi;
    bool isLayerChild = false;
    std::array<std::unique_ptr<Synth>, 3> layerSynths;
    const std::vector<UserPatch>* factorySounds = nullptr; // shared by all instances; null in layer children
    int layerPresetLoaded[4] { -1, -1, -1, -1 };
    int layerTransposeSeen[4] { 999, 999, 999, 999 };
    bool layerOnSeen[4] {};
    float layerFilterState[4][2] {};
    juce::AudioBuffer<float> layerBuffer;
    juce::MidiBuffer layerMidi;

private:
    void renderLayer (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& events); // with the settings read
    tsf* blockBank() const; // the bank this block's settings select
    void renderSpan (juce::AudioBuffer<float>& buffer, int start, int length, int playMode, bool toBank);
    void applyLayerTone (int layer, juce::AudioBuffer<float>& buffer, int start, int length);
    void resetArpeggiator();
    double playHeadTempo() const;
    // The one place the master chain's settings come from, once per block.
    void fillChainSettings (ChainSettings& settings);

    // Set when a restored state made a user sound current. VST3 hosts learn the program
    // count once, at creation, and echo the restored program back clamped to the last
    // factory sound; that one echo must not overwrite the restored values.
    std::atomic<bool> expectClampedProgramEcho { false };

    // Restoring writes the parameter tree after replacing it, and copying the tree writes
    // it too, so one host thread saves or restores at a time.
    juce::CriticalSection stateLock;

    mutable juce::CriticalSection rackSlotsLock;
    juce::String rackSlots; // empty: never stored

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Synth)
};

// Default raw values of the 23 sound-layer parameters, by identifier.
const std::map<juce::String, float>& layerDefaults();
