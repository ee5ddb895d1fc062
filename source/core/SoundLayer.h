#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "settings/InstrumentSettings.h"
#include "engine/PerformanceSynthesiser.h"
#include "engine/VoiceContext.h"
#include "core/PresetSwitch.h"
#include "engine/engines/HarmonicCycle.h"
#include "engine/engines/StringLinePool.h"

struct tsf;
class MpeZones;
class LayerExpression;

// One sound layer: its 24 synthesis voices, the play modes and glide that feed them, the
// recorded-instrument bank player, and the layer's own level, pan and low-pass. It plays
// with the settings it is given for the block and knows nothing of parameters or hosts.
class SoundLayer
{
public:
    struct HeldNote
    {
        int note = 0;
        int channel = 0;
        float velocity = 0.0f;
        bool held = false;
    };

    static constexpr int heldCapacity = 2048;
    static constexpr int offlineBankWaitMs = 30000;
    static constexpr float bankGainDb = 6.0f; // brings General MIDI pianos to the synthesis engines' level

    SoundLayer();
    ~SoundLayer();

    // Stops everything and takes the rate; banks that arrived meanwhile are taken over.
    void prepare (double sampleRate);

    // This block's values. The voices read their part through the context.
    void setSettings (const LayerSettings& blockSettings);

    // Renders a span with its MIDI. A change of `program` (the sound the layer plays) resets
    // the voices as a change of engine does. `offline`: a bank still loading is waited for.
    void render (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& events, int program, bool offline);

    // Audio thread, before the block's notes: the layer plays `table` from now on. Sounding
    // notes keep their pitch, except on the keys of `retunedNow` (a real-time tuning change),
    // which move at once.
    void retune (const TuningTable& table, const std::array<bool, TuningTable::keys>& retunedNow);

    // Level, pan and low-pass of the layer's mix column, on a rendered span.
    void applyTone (const StackSettings::Layer& mix, juce::AudioBuffer<float>& buffer, int start, int length);
    void resetTone();

    // Voice allocation and play modes
    void voiceEvent (const juce::MidiMessage& message, int playMode, bool toBank);
    void targetMono (int playMode, bool toBank);
    void trimPolyphony (bool toBank, int limit);
    void resetVoiceModes();
    void silenceAllVoices(); // every synthesis and bank voice stops at once, no release
    int soundingNotes (bool toBank);
    int activeVoiceCount() const;

    // Recorded-instrument bank player
    static int slotFor (float sampleProgram, float wave); // "wave" rounds as the voice does
    void pianoEvent (const juce::MidiMessage& message);
    void renderPianoRange (juce::AudioBuffer<float>& buffer, int start, int length);
    void resetPiano();
    // Loader thread (or construction): makes this layer's own handles of the loaded banks.
    void receiveBanks (const std::array<tsf*, 4>& loaded, bool direct);
    void adoptLoadedBanks(); // audio thread, between blocks; no allocation
    void awaitBank (bool offline);

    // A preset of any bank read, in place of the slot's own (message thread; see PresetSwitch).
    // Notes sounding when the choice arrives finish on the preset they started with.
    void choosePreset (const BankLibrary::PresetChoice& choice, bool keepOnFailure) { presetSwitch.choose (choice, keepOnFailure); }
    PresetSwitch::Status presetStatus() const { return presetSwitch.status(); }
    BankLibrary::PresetChoice savedPresetChoice() const { return presetSwitch.savedChoice(); }
    void adoptChosenPreset() noexcept; // audio thread, between blocks

    // MPE: the zones this layer follows (null: plain MIDI always).
    void followMpe (const MpeZones* zones);
    bool bankLoaded (int slot) const { return slot >= 0 && slot < 4 && bankReady[(size_t) slot].load(); }

    // State, in declaration order
    // The Plucked Strings engine's lines and the Organ and Vocal Texture cycle tables of the
    // layer's voices: address space only, until those engines play (StringLinePool,
    // HarmonicCyclePool). Declared first, so they outlive the voices.
    StringLinePool stringLines { synthesisVoiceCount };
    HarmonicCyclePool cycleTables { synthesisVoiceCount };
    PerformanceSynthesiser synthesiser;
    LayerSettings settings; // this block's values
    VoiceContext voiceContext;
    double sampleRate = 0.0;
    int expressionGrid = 128; // samples between the points where MPE expression takes effect
    std::array<tsf*, 4> banks {};
    std::array<std::atomic<tsf*>, 4> pendingBanks {};
    std::array<std::atomic<bool>, 4> bankReady {};
    int bankDirty = -1;
    int bankOctave = -99;
    int noteMap[16][128];
    // Each channel and key's last bank note: its voices' play index and the tuning's shift in
    // cents, so a retuned key can move them.
    struct BankNote
    {
        unsigned playIndex = 0;
        float cents = 0.0f;
        bool started = false;
    };
    BankNote bankNotes[16][128] {};
    float bankFilterState[2] {};
    float bankModWheel[16] {};
    double bankLfoPhase = 0.0;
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
    float toneState[2] {};
    juce::MidiBuffer emptyMidi;
    std::unique_ptr<LayerExpression> expression; // per-channel expression of MPE playing
    PresetSwitch presetSwitch;
    tsf* fadingBank = nullptr; // the bank a replaced choice's notes finish on

private:
    tsf* blockBank() const; // the bank this block's settings select
    void renderSpan (juce::AudioBuffer<float>& buffer, int start, int length, int playMode, bool toBank);

    JUCE_DECLARE_NON_COPYABLE (SoundLayer)
};
