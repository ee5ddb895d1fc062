#include "SoundFontData.h"

#include <algorithm>
#include <cmath>

// Channel calls: notes, pedal, wheel, tuning and the MIDI controllers the player follows.
// Nothing here allocates: voices come from the handle's fixed pool, the oldest is taken when full.

namespace
{
sf2::Channel* channelAt (tsf* bank, int channel)
{
    if (bank == nullptr || channel < 0 || channel > 15)
        return nullptr;
    return &bank->channels[channel];
}

sf2::Voice* freeVoice (tsf& bank, unsigned currentPlayIndex)
{
    sf2::Voice* oldest = nullptr;
    for (auto& voice : bank.voices)
    {
        if (voice.playingPreset < 0)
            return &voice;
        if (voice.playIndex != currentPlayIndex && (oldest == nullptr || voice.playIndex < oldest->playIndex))
            oldest = &voice;
    }
    return oldest;
}
} // namespace

void tsf_channel_set_presetindex (tsf* bank, int channel, int presetIndex)
{
    if (auto* ch = channelAt (bank, channel))
        ch->presetIndex = presetIndex;
}

void tsf_channel_note_on (tsf* bank, int channel, int key, float velocity)
{
    auto* ch = channelAt (bank, channel);
    if (ch == nullptr || key < 0 || key > 127)
        return;
    if (! (velocity > 0.0f))
    {
        tsf_channel_note_off (bank, channel, key);
        return;
    }
    const unsigned playIndex = bank->nextPlayIndex++;
    if (ch->presetIndex < 0 || ch->presetIndex >= (int) bank->presetOrder.size())
        return;
    const int preset = bank->presetOrder[(size_t) ch->presetIndex];

    constexpr int maxZones = 32;
    sf2::ZoneSettings zones[maxZones];
    const int midiVelocity = std::clamp ((int) std::lround (velocity * 127.0f), 1, 127);
    const int count = sf2::resolveZones (*bank->data, preset, key, midiVelocity, zones, maxZones);

    for (int z = 0; z < count; ++z)
    {
        // an exclusive class cuts off the channel's earlier notes of the same class
        if (const int group = zones[z].g[sf2::exclusiveClass]; group != 0)
            for (auto& voice : bank->voices)
                if (voice.playingPreset >= 0 && voice.channel == channel && voice.exclusiveClass == group && voice.playIndex != playIndex)
                {
                    voice.volumeEnvelope.releaseSeconds = std::min (voice.volumeEnvelope.releaseSeconds, 0.005f);
                    sf2::releaseVoice (voice);
                }

        auto* voice = freeVoice (*bank, playIndex);
        if (voice == nullptr)
            return;
        sf2::startVoice (*bank, *voice, zones[z], channel, key, std::min (velocity, 1.0f));
        voice->playingPreset = preset;
        voice->playIndex = playIndex;
    }
}

void tsf_channel_note_off (tsf* bank, int channel, int key)
{
    auto* ch = channelAt (bank, channel);
    if (ch == nullptr)
        return;
    for (auto& voice : bank->voices)
        if (voice.playingPreset >= 0 && voice.channel == channel && voice.key == key && ! voice.released)
        {
            if (ch->sustain)
                voice.held = true;
            else
                sf2::releaseVoice (voice);
        }
}

void tsf_channel_set_pitchwheel (tsf* bank, int channel, int pitchWheel)
{
    if (auto* ch = channelAt (bank, channel))
        ch->pitchWheel = std::clamp (pitchWheel, 0, 16383);
}

int tsf_channel_get_pitchwheel (tsf* bank, int channel)
{
    auto* ch = channelAt (bank, channel);
    return ch != nullptr ? ch->pitchWheel : 8192;
}

void tsf_channel_set_tuning (tsf* bank, int channel, float semitones)
{
    if (auto* ch = channelAt (bank, channel))
        ch->tuning = std::isfinite (semitones) ? std::clamp (semitones, -120.0f, 120.0f) : 0.0f;
}

float tsf_channel_get_tuning (tsf* bank, int channel)
{
    auto* ch = channelAt (bank, channel);
    return ch != nullptr ? ch->tuning : 0.0f;
}

void tsf_channel_set_sustain (tsf* bank, int channel, int on)
{
    auto* ch = channelAt (bank, channel);
    if (ch == nullptr)
        return;
    ch->sustain = on != 0;
    if (ch->sustain)
        return;
    for (auto& voice : bank->voices)
        if (voice.playingPreset >= 0 && voice.channel == channel && voice.held)
            sf2::releaseVoice (voice);
}

void tsf_channel_set_volume (tsf* bank, int channel, float volume)
{
    if (auto* ch = channelAt (bank, channel))
        ch->volume = std::isfinite (volume) ? std::clamp (volume, 0.0f, 4.0f) : 1.0f;
}

void tsf_channel_set_pan (tsf* bank, int channel, float pan)
{
    if (auto* ch = channelAt (bank, channel))
        ch->pan = std::isfinite (pan) ? std::clamp (pan, 0.0f, 1.0f) : 0.5f;
}

void tsf_channel_set_pitchrange (tsf* bank, int channel, float semitones)
{
    if (auto* ch = channelAt (bank, channel))
        ch->pitchRange = std::isfinite (semitones) ? std::clamp (semitones, 0.0f, 96.0f) : 2.0f;
}

void tsf_channel_sounds_off_all (tsf* bank, int channel)
{
    if (channelAt (bank, channel) == nullptr)
        return;
    for (auto& voice : bank->voices)
        if (voice.channel == channel)
            voice.playingPreset = -1;
}

void tsf_channel_midi_control (tsf* bank, int channel, int controller, int value)
{
    auto* ch = channelAt (bank, channel);
    if (ch == nullptr)
        return;
    value = std::clamp (value, 0, 127);
    const bool pitchRangeSelected = ch->rpnMsb == 0 && ch->rpnLsb == 0;
    switch (controller)
    {
        case 0: ch->bankSelect = value; break;
        case 1: ch->modWheel = value; break;
        case 6:
            ch->dataMsb = value;
            if (pitchRangeSelected)
                ch->pitchRange = (float) value;
            break;
        case 38:
            if (pitchRangeSelected)
                ch->pitchRange = (float) ch->dataMsb + (float) value / 100.0f;
            break;
        case 7: ch->volumeController = value; break;
        case 10: ch->pan = (float) value / 127.0f; break;
        case 11: ch->expressionController = value; break;
        case 64: tsf_channel_set_sustain (bank, channel, value >= 64); break;
        case 98: case 99: ch->rpnMsb = ch->rpnLsb = 127; break; // NRPNs are not followed
        case 100: ch->rpnLsb = value; break;
        case 101: ch->rpnMsb = value; break;
        case 120: tsf_channel_sounds_off_all (bank, channel); break;
        case 121:
            ch->modWheel = 0;
            ch->volumeController = 100; // back to the channel's initial state
            ch->expressionController = 127;
            ch->pan = 0.5f;
            ch->bankSelect = 0;
            ch->rpnMsb = ch->rpnLsb = 127;
            ch->pitchWheel = 8192;
            tsf_channel_set_sustain (bank, channel, 0);
            break;
        case 123:
            for (auto& voice : bank->voices)
                if (voice.playingPreset >= 0 && voice.channel == channel)
                    sf2::releaseVoice (voice);
            break;
        default: break;
    }
}
