#include "SoundFontData.h"

#include <algorithm>
#include <cmath>

// Handle lifetime, output settings and voice inspection. Handles made by tsf_copy share the
// loaded tables through the shared pointer; voices and channels are each handle's own.

tsf* tsf_copy (tsf* bank)
{
    if (bank == nullptr)
        return nullptr;
    auto* copy = new tsf();
    copy->data = bank->data;
    copy->presetOrder = bank->presetOrder;
    copy->voices.resize (bank->voices.size());
    copy->outputMode = bank->outputMode;
    copy->outputRate = bank->outputRate;
    copy->globalGain = bank->globalGain;
    return copy;
}

void tsf_close (tsf* bank)
{
    delete bank;
}

void tsf_set_max_voices (tsf* bank, int maxVoices)
{
    // Voices are only ever added here, never while rendering, so the audio thread never allocates.
    if (bank != nullptr && maxVoices > (int) bank->voices.size())
        bank->voices.resize ((size_t) std::min (maxVoices, 4096));
}

void tsf_set_output (tsf* bank, TSFOutputMode mode, int sampleRate, float globalGainDb)
{
    if (bank == nullptr)
        return;
    bank->outputMode = mode;
    bank->outputRate = (float) std::clamp (sampleRate, 1000, 768000);
    bank->globalGain = std::pow (10.0f, std::clamp (globalGainDb, -96.0f, 24.0f) / 20.0f);
}

void tsf_reset (tsf* bank)
{
    if (bank != nullptr)
        for (auto& voice : bank->voices)
            voice.playingPreset = -1;
}

int tsf_get_presetcount (tsf* bank)
{
    return bank != nullptr ? (int) bank->presetOrder.size() : 0;
}

int tsf_get_presetindex (tsf* bank, int bankNumber, int presetNumber)
{
    if (bank == nullptr)
        return -1;
    for (size_t i = 0; i < bank->presetOrder.size(); ++i)
    {
        const auto& preset = bank->data->presets[(size_t) bank->presetOrder[i]];
        if (preset.bank == bankNumber && preset.program == presetNumber)
            return (int) i;
    }
    return -1;
}

void tsf_move_preset_first (tsf* bank, int presetIndex)
{
    if (bank == nullptr || presetIndex <= 0 || presetIndex >= (int) bank->presetOrder.size())
        return;
    std::rotate (bank->presetOrder.begin(), bank->presetOrder.begin() + presetIndex, bank->presetOrder.begin() + presetIndex + 1);
}

void tsf_render_float (tsf* bank, float* buffer, int frames, int flagMixing)
{
    if (bank == nullptr || buffer == nullptr || frames <= 0)
        return;
    const int channels = bank->outputMode == TSF_MONO ? 1 : 2;
    if (! flagMixing)
        std::fill (buffer, buffer + frames * channels, 0.0f);

    if (bank->outputMode == TSF_STEREO_INTERLEAVED)
    {
        sf2::renderVoices (*bank, buffer, frames);
        return;
    }

    // Other layouts go through a small interleaved scratch.
    constexpr int chunk = 128;
    float scratch[chunk * 2];
    for (int done = 0; done < frames; done += chunk)
    {
        const int n = std::min (chunk, frames - done);
        std::fill (scratch, scratch + n * 2, 0.0f);
        sf2::renderVoices (*bank, scratch, n);
        for (int f = 0; f < n; ++f)
        {
            if (bank->outputMode == TSF_MONO)
                buffer[done + f] += (scratch[f * 2] + scratch[f * 2 + 1]) * 0.5f;
            else
            {
                buffer[done + f] += scratch[f * 2];
                buffer[frames + done + f] += scratch[f * 2 + 1];
            }
        }
    }
}

int tsf_voice_count (tsf* bank)
{
    return bank != nullptr ? (int) bank->voices.size() : 0;
}

static sf2::Voice* voiceAt (tsf* bank, int voice)
{
    if (bank == nullptr || voice < 0 || voice >= (int) bank->voices.size())
        return nullptr;
    return &bank->voices[(size_t) voice];
}

bool tsf_voice_playing (tsf* bank, int voice)
{
    auto* v = voiceAt (bank, voice);
    return v != nullptr && v->playingPreset >= 0;
}

int tsf_voice_channel (tsf* bank, int voice)
{
    auto* v = voiceAt (bank, voice);
    return v != nullptr ? v->channel : 0;
}

unsigned tsf_voice_play_index (tsf* bank, int voice)
{
    auto* v = voiceAt (bank, voice);
    return v != nullptr ? v->playIndex : 0;
}

unsigned tsf_next_play_index (tsf* bank)
{
    return bank != nullptr ? bank->nextPlayIndex : 0;
}

void tsf_voice_stop (tsf* bank, int voice)
{
    if (auto* v = voiceAt (bank, voice))
        v->playingPreset = -1;
}

void tsf_voice_shift_pitch (tsf* bank, int voice, float cents)
{
    auto* v = voiceAt (bank, voice);
    if (v != nullptr && v->playingPreset >= 0 && std::isfinite (cents))
        v->basePitchCents += cents;
}

void tsf_voice_set_envelope (tsf* bank, int voice, float delay, float attack, float hold, float decay, float sustain, float release)
{
    auto* v = voiceAt (bank, voice);
    if (v == nullptr || v->playingPreset < 0)
        return;
    auto& e = v->volumeEnvelope;
    const auto seconds = [] (float s) { return std::isfinite (s) ? std::clamp (s, 0.0f, 100.0f) : 0.0f; };
    e.delaySeconds = seconds (delay);
    e.attackSeconds = seconds (attack);
    e.holdSeconds = seconds (hold);
    e.decaySeconds = seconds (decay);
    e.releaseSeconds = seconds (release);
    // the level is a gain; the envelope keeps it on its 100 dB scale
    const float level = std::isfinite (sustain) ? std::clamp (sustain, 0.0f, 1.0f) : 1.0f;
    e.sustainLevel = level > 1.0e-5f ? 1.0f + std::log10 (level) / 5.0f : 0.0f;
    v->released = false;
    sf2::startEnvelope (e);
    if (e.segment == sf2::Envelope::finished)
        v->playingPreset = -1;
}
