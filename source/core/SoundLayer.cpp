#include "core/SoundLayer.h"

#include "core/LayerExpression.h"

#include "engine/BankLibrary.h"
#include "engine/Sound.h"
#include "engine/SoundFont.h"
#include "engine/Voice.h"

SoundLayer::SoundLayer() : expression (std::make_unique<LayerExpression> (voiceContext))
{
    for (int i = 0; i < synthesisVoiceCount; ++i)
        synthesiser.addVoice (new Voice (voiceContext, stringLines.linesFor (i), cycleTables.tableFor (i)));
    synthesiser.addSound (new Sound());

    for (auto& channel : noteMap)
        std::fill (std::begin (channel), std::end (channel), -1);
}

SoundLayer::~SoundLayer()
{
    for (auto& pending : pendingBanks)
        tsf_close (pending.exchange (nullptr));
    for (auto*& handle : banks)
    {
        if (handle != nullptr)
            tsf_close (handle);
        handle = nullptr;
    }
}

void SoundLayer::prepare (double rate)
{
    sampleRate = rate;
    // About 2.7 ms: 128 samples at 44.1 and 48 kHz, 256 at 88.2 and 96 kHz.
    expressionGrid = juce::nextPowerOfTwo (juce::jmax (1, (int) (rate / 375.0)));
    adoptLoadedBanks();
    adoptChosenPreset();
    resetVoiceModes();
    resetPiano();

    for (auto* handle : { banks[0], banks[1], banks[2], banks[3], presetSwitch.chosen() })
        if (handle != nullptr)
            tsf_set_output (handle, TSF_STEREO_INTERLEAVED, rate < 1.0 ? 44100 : (int) rate, bankGainDb);

    synthesiser.allNotesOff (0, false);
    synthesiser.setCurrentPlaybackSampleRate (rate);
    resetTone();
}

void SoundLayer::setSettings (const LayerSettings& blockSettings)
{
    settings = blockSettings;
    voiceContext.settings = settings.voice;
}

void SoundLayer::retune (const TuningTable& table, const std::array<bool, TuningTable::keys>& retunedNow)
{
    // In the mono modes the voice plays the glide's base key and the glide carries the pitch
    // heard: the base follows the table, so the glide alone decides, and a retuned held key
    // moves the glide.
    const bool mono = lastPlayMode != PlayMode::poly;
    if (mono && monoNote >= 0 && retunedNow[(size_t) monoNote])
    {
        const double moved = table.pitch[(size_t) monoNote] - voiceContext.tuning.pitch[(size_t) monoNote];
        glideCurrent += moved;
        glideTarget += moved;
    }
    voiceContext.tuning = table;
    const auto follows = [&] (int key)
    {
        return key >= 0 && key < TuningTable::keys && (mono ? key == glideBaseNote : retunedNow[(size_t) key]);
    };

    // The voice's timbre stays as its note began; only its pitch moves.
    for (int i = 0; i < synthesiser.getNumVoices(); ++i)
    {
        auto* voice = static_cast<Voice*> (synthesiser.getVoice (i));
        if (const int key = voice->getCurrentlyPlayingNote(); voice->isVoiceActive() && follows (key))
            voice->noteFrequency = table.frequency[(size_t) key];
    }

    auto* bank = blockBank();
    if (bank == nullptr)
        return;
    for (int c = 0; c < 16; ++c)
        for (int n = 0; n < TuningTable::keys; ++n)
        {
            auto& note = bankNotes[c][n];
            if (! note.started || ! follows (n))
                continue;
            const float cents = (float) ((table.pitch[(size_t) n] - n) * 100.0);
            if (cents == note.cents)
                continue;
            for (int v = 0; v < tsf_voice_count (bank); ++v)
                if (tsf_voice_playing (bank, v) && tsf_voice_channel (bank, v) == c && tsf_voice_play_index (bank, v) == note.playIndex)
                    tsf_voice_shift_pitch (bank, v, cents - note.cents);
            note.cents = cents;
        }
}

void SoundLayer::followMpe (const MpeZones* zones)
{
    expression->follow (zones);
}

void SoundLayer::render (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& events, int program, bool offline)
{
    const bool followedExpression = expression->active();
    expression->beginBlock();
    // The zones are gone: held notes leave their per-note bend for their channel's plain one.
    if (followedExpression && ! expression->active())
        for (int i = 0; i < synthesiser.getNumVoices(); ++i)
            if (auto* voice = dynamic_cast<Voice*> (synthesiser.getVoice (i)); voice != nullptr && voice->isVoiceActive())
                voice->pitchWheelMoved (synthesiser.plainWheel (voice->noteChannel));
    const auto& play = settings.play;
    const int playMode = (int) play.playMode;
    const int engine = (int) play.engine;
    int sampleProgram = (int) play.sampleProgram;
    const int octave = (int) play.octave;
    if (engine == Engine::classicSounds && sampleProgram < 0)
        sampleProgram = (int) std::round (play.wave);

    if (playMode != lastPlayMode || engine != lastEngine || sampleProgram != lastSampleProgram
        || octave != lastOctave || program != lastProgram)
    {
        resetVoiceModes();
        if (engine != lastEngine || sampleProgram != lastSampleProgram || octave != lastOctave || program != lastProgram)
            resetPiano();
        lastPlayMode = playMode;
        lastEngine = engine;
        lastSampleProgram = sampleProgram;
        lastOctave = octave;
        lastProgram = program;
    }

    const bool toBank = engine == Engine::classicSounds;
    adoptChosenPreset();
    if (toBank)
    {
        awaitBank (offline);
        if (auto* current = blockBank(); current != nullptr && (bankDirty != 0 || octave != bankOctave))
        {
            resetPiano();
            for (int c = 0; c < 16; ++c)
            {
                tsf_channel_set_sustain (current, c, 0);
                tsf_channel_set_presetindex (current, c, 0);
            }
            bankOctave = octave;
            bankDirty = 0;
        }
    }

    if (playMode == PlayMode::poly)
        trimPolyphony (toBank, (int) play.polyphony);

    const int numSamples = buffer.getNumSamples();
    int pos = 0;
    for (const auto metadata : events)
    {
        const int t = metadata.samplePosition;
        if (t >= pos)
        {
            int end = juce::jmin (t, numSamples);
            // Under MPE, expression moves all the time; it lands on the control grid, so the
            // voices render in spans of at least a grid step rather than between every message.
            if (metadata.numBytes <= 3 && expression->wants (metadata.getMessage()))
                end = juce::jmax (pos, end / expressionGrid * expressionGrid);
            if (end > pos)
                renderSpan (buffer, pos, end - pos, playMode, toBank);
            pos = juce::jmax (pos, end);
        }
        // Longer events are SysEx, which no voice uses; building their MidiMessage would allocate.
        if (metadata.numBytes <= 3)
            voiceEvent (metadata.getMessage(), playMode, toBank);
    }
    if (numSamples > pos)
        renderSpan (buffer, pos, numSamples - pos, playMode, toBank);
}

void SoundLayer::renderSpan (juce::AudioBuffer<float>& buffer, int start, int length, int playMode, bool toBank)
{
    const auto renderChunk = [&] (int from, int n)
    {
        if (toBank)
            renderPianoRange (buffer, from, n);
        else
            synthesiser.renderNextBlock (buffer, emptyMidi, from, n);
    };

    if (playMode == PlayMode::poly)
    {
        voiceContext.glideOffset = voiceContext.glideSlope = 0.0;
        renderChunk (start, length);
        return;
    }

    for (int done = 0; done < length;)
    {
        const int n = juce::jmin (16, length - done);
        const double from = glideCurrent;
        double to;
        if (n < glideRemaining)
        {
            glideRemaining -= n;
            to = from + glideIncrement * n;
        }
        else
        {
            to = glideTarget;
            glideRemaining = 0;
        }
        glideCurrent = to;
        voiceContext.glideOffset = from - voiceContext.tuning.pitch[(size_t) glideBaseNote];
        voiceContext.glideSlope = (to - from) / n;
        renderChunk (start + done, n);
        done += n;
    }
}

void SoundLayer::applyTone (const StackSettings::Layer& mix, juce::AudioBuffer<float>& buffer, int start, int length)
{
    const float cut = mix.cut;
    const float pan = mix.pan;
    const float level = mix.level;
    const float gains[2] = { juce::jmin (std::sqrt (juce::jmax (0.0f, 1.0f - pan)), 1.0f) * level,
                             juce::jmin (std::sqrt (juce::jmax (0.0f, 1.0f + pan)), 1.0f) * level };

    if (cut < 17999.0f)
    {
        const double sr = juce::jmax (1.0, sampleRate);
        const float a = (float) std::exp (-juce::MathConstants<double>::twoPi * juce::jmin (0.44 * sr, (double) cut) / sr);
        for (int c = 0; c < 2; ++c)
        {
            float s = toneState[c];
            auto* data = buffer.getWritePointer (c, start);
            for (int n = 0; n < length; ++n)
            {
                s += (data[n] - s) * (1.0f - a);
                data[n] = s * gains[c];
            }
            toneState[c] = s;
        }
        return;
    }

    for (int c = 0; c < 2; ++c)
        buffer.applyGain (c, start, length, gains[c]);
}

void SoundLayer::resetTone()
{
    toneState[0] = toneState[1] = 0.0f;
}

// Runs on the loader thread (or at construction when the banks were already loaded): every
// handle is made and sized here, so the audio thread only swaps pointers.
void SoundLayer::receiveBanks (const std::array<tsf*, 4>& loaded, bool direct)
{
    for (size_t b = 0; b < loaded.size(); ++b)
    {
        // Off the constructor only the audio thread touches banks; each slot arrives once.
        if (loaded[b] == nullptr || (direct && banks[b] != nullptr))
            continue;
        auto* handle = tsf_copy (loaded[b]);
        tsf_set_max_voices (handle, bankVoiceLimit);
        for (int c = 0; c < 16; ++c)
            tsf_channel_set_presetindex (handle, c, 0);
        if (direct)
        {
            banks[b] = handle;
            bankReady[b] = true;
        }
        else if (auto* stale = pendingBanks[b].exchange (handle))
            tsf_close (stale);
    }
}

void SoundLayer::adoptLoadedBanks()
{
    for (size_t b = 0; b < banks.size(); ++b)
    {
        if (banks[b] != nullptr || pendingBanks[b].load (std::memory_order_relaxed) == nullptr)
            continue;
        banks[b] = pendingBanks[b].exchange (nullptr, std::memory_order_acq_rel);
        tsf_set_output (banks[b], TSF_STEREO_INTERLEAVED, sampleRate < 1.0 ? 44100 : (int) sampleRate, bankGainDb);
        bankReady[b] = true;
        bankDirty = -1;
    }
}

// Before a block on the bank path: a missing bank is asked for; rendering offline waits for it
// (once, bounded) so the render does not start silent. In real time nothing waits.
void SoundLayer::awaitBank (bool offline)
{
    if (blockBank() != nullptr)
        return;
    adoptLoadedBanks();
    if (blockBank() != nullptr || BankLibrary::loadFinished())
        return;
    BankLibrary::requestFromAudioThread();
    if (offline && BankLibrary::waitForOfflineRender (offlineBankWaitMs))
        adoptLoadedBanks();
}
