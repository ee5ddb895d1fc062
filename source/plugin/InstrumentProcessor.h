#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "arp/ArpParameters.h"
#include "core/Instrument.h"
#include "core/ValueTable.h"
#include "engine/BankLibrary.h"
#include "engine/SoundFont.h"
#include "settings/InstrumentSettings.h"
#include "plugin/OnScreenKeyboard.h"
#include "settings/Parameters.h"
#include "fx/EffectParameters.h"
#include "presets/FactorySounds.h"
#include "presets/StoredSound.h"

struct ChainSettings;
class MidiControl;
class EditHistory;
class PresetAudition;
class TuningState;
class MpeZones;
class PlayedValues;

// The plug-in around the instrument (core/Instrument.h): parameters, programs, saved state,
// host calls and MIDI-learn bindings. Each block it fills the instrument's settings from the
// values played and hands it the host's facts.
class InstrumentProcessor : public juce::AudioProcessor, public BankReceiver
{
public:
    using UserPatch = StoredSound;

    static constexpr int factoryCount = factorySoundCount;

    InstrumentProcessor();
    ~InstrumentProcessor() override;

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

    // Parameter reading: the values played. val() looks the name up: message thread and tests only.
    float val (const char* id) const;
    float value (Param p) const { return readValue (paramValues, p); }
    static const char* parameterId (int index);
    static const char* performanceId (int index);
    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    // Block processing
    void renderVoicedInstrument (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& events); // layer 1 alone; reads the settings first
    int activeVoiceCount() const { return instrument.activeVoiceCount(); }

    // Recorded-instrument banks
    tsf* selectedBank() const;
    int selectedSlot() const; // the slot "sampleProgram" and "wave" choose now; wave rounds as the voice does
    // Banks arrive from the process-wide loader; the audio thread takes them over between blocks.
    void receiveBanks (const std::array<tsf*, 4>& loaded, bool direct) override;
    void adoptLoadedBanks();
    bool bankLoaded (int slot) const { return layer.bankLoaded (slot); }

    // Any preset of any bank read, chosen per layer in place of the slot's own (message thread).
    std::vector<BankLibrary::PresetChoice> recordedPresets() const { return BankLibrary::presets(); }
    void chooseRecordedPreset (int layerIndex, const BankLibrary::PresetChoice& choice);
    PresetSwitch::Status recordedPreset (int layerIndex) const;
    void openSoundFont (const juce::File& file) { BankLibrary::openFile (file); }
    BankLibrary::SlotStatus openedSoundFont() const { return BankLibrary::openStatus(); }
    // Every layer's choice as the saved state keeps it, and back: "" is no choice anywhere.
    // Restoring plays the slot's own preset where a choice cannot be found.
    juce::String recordedPresetsText() const;
    void restoreRecordedPresets (const juce::String& text);

    // Layer stack
    void selectLayerASound (int index);

    // Sounds and programs
    static UserPatch factoryPatch (int index);
    UserPatch libraryPatch (int index);
    juce::String getCategory (int index);
    // Factory sounds plus the user library; the library may grow while the editor is open.
    int soundCount() const;
    // Cleaned name and category of a sound, read without copying its whole record: menus
    // read every sound, and the library may hold thousands.
    struct SoundLabel { juce::String name, category; };
    SoundLabel soundLabel (int index);
    float outputPeak() const { return peakLevel.load (std::memory_order_relaxed); }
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

    // What the editor reaches: the parameter tree its controls attach to, and the parts of the
    // instrument it shows and edits.
    juce::AudioProcessorValueTreeState& parameterTree() { return parameters; }
    EditHistory& history() { return *editHistory; }
    MidiControl& midiLearn() { return *midiControl; }
    TuningState& tuningState() { return *tuning; }
    MpeZones& mpeZones() { return *mpe; }
    juce::MidiKeyboardState& keyboard() { return keyboardState; }
    int libraryVersion() const { return libraryRevision.load(); } // counts changes to the user library
    int blocksPlayed() const { return blockCounter.load(); }
    double tempo() const { return hostTempo.load(); } // the host's, as of the last block
    int savedEditorWidth() const { return editorWidth.load(); }
    void setEditorWidth (int width) { editorWidth.store (width); }
    PresetAudition& preview() { return *audition; } // plays browsed sounds on a layer of their own

    // Members, in declaration order
    Instrument instrument;
    // MPE zones, set up by a controller's configuration message or by the user's switch
    // (kept in the state as "mpe", like "editorWidth").
    MpeZones* const mpe = &instrument.mpe;
    // The scale and keyboard mapping the keys play, loaded by the editor, a tool or a saved
    // state, and MIDI Tuning Standard messages; stored in the state as the two texts.
    TuningState* const tuning = &instrument.tuning;
    SoundStack& stack = instrument.stack;
    SoundLayer& layer = stack.layers[0]; // sound layer 1, playing the current sound
    MasterChain& masterChain = instrument.masterChain;
    // Values layers 2 to 4 play: their factory sound's, with layer 1's performance values.
    std::array<PlainValues, layerCount>& layerValues = instrument.layerValues;

    juce::AudioProcessorValueTreeState parameters;
    juce::MidiKeyboardState keyboardState;
    OnScreenKeyboard onScreenKeyboard { keyboardState }; // its keys reach the block without the state's lock
    std::atomic<int> currentProgram { 0 };
    // What each parameter plays with: follows the parameters, and a program change on the
    // audio thread sets it ahead of them. paramValues and fxValues point into it.
    ValueTable valueTable;
    std::unique_ptr<PlayedValues> playedValues; // keeps valueTable and the parameters in step
    ParameterValues paramValues {}; // resolved once, at construction
    EffectParameterValues fxValues {}; // likewise, the effect rack's
    InstrumentValues blockValues;   // the settings this block plays (audio thread)
    unsigned blockValuesCopied = 0; // the table's revision blockValues holds
    juce::MidiBuffer keyboardMidi; // the block's MIDI without SysEx, with the on-screen keys
    std::atomic<float> peakLevel { 0.0f };
    std::atomic<int> blockCounter { 0 };
    std::atomic<double> hostTempo { 120.0 };
    juce::CriticalSection libraryLock;
    std::vector<UserPatch> librarySounds;
    std::atomic<int> libraryRevision { 0 };
    const std::vector<UserPatch>* factorySounds = nullptr; // shared by all instances
    // Program changes and learned controllers arriving as MIDI; created with the processor.
    std::unique_ptr<MidiControl> midiControl;
    // The editor's undo and redo: belongs to the instance, outlives any editor, never saved.
    std::unique_ptr<EditHistory> editHistory;
    // Plays a sound from the browser on its own layer without making it current.
    std::unique_ptr<PresetAudition> audition;

private:
    // What the host tells about this block.
    HostFacts readHostFacts() const;

    // Set when a restored state made a user sound current. VST3 hosts learn the program
    // count once, at creation, and echo the restored program back clamped to the last
    // factory sound; that one echo must not overwrite the restored values.
    std::atomic<bool> expectClampedProgramEcho { false };

    // Restoring writes the parameter tree after replacing it, and copying the tree writes
    // it too, so one host thread saves or restores at a time.
    juce::CriticalSection stateLock;

    mutable juce::CriticalSection rackSlotsLock;
    juce::String rackSlots; // empty: never stored

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentProcessor)
};

// Library files of a processor's sounds (see presets/LibraryFile.h). Export writes the current
// sound alone, or every factory and user sound; import adds to its user library. `message`
// gets the text to show the user either way.
bool exportSolvaneLibrary (InstrumentProcessor& processor, const juce::File& file, bool currentSoundOnly, juce::String& message);
bool importSolvaneLibrary (InstrumentProcessor& processor, const juce::File& file, juce::String& message, bool skipKnownSounds);

// The editor's window for a processor; defined with the editor so the processor's code never
// includes the UI.
juce::AudioProcessorEditor* createInstrumentEditor (InstrumentProcessor& processor);
