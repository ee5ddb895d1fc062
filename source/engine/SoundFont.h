#pragma once

// Our SoundFont 2 player's call surface, named as the common TinySoundFont interface.
// A handle is an opaque pointer and null means "no bank": every call accepts null.
// Loading returns null for any file it cannot read completely and consistently.

struct tsf;

enum TSFOutputMode
{
    TSF_STEREO_INTERLEAVED,
    TSF_STEREO_UNWEAVED,
    TSF_MONO
};

tsf* tsf_load_memory (const void* buffer, int size);
tsf* tsf_load_filename (const char* path);
tsf* tsf_copy (tsf* bank); // shares the loaded samples, with its own voices and channels
void tsf_close (tsf* bank);
void tsf_set_max_voices (tsf* bank, int maxVoices);
void tsf_set_output (tsf* bank, TSFOutputMode mode, int sampleRate, float globalGainDb);
void tsf_reset (tsf* bank); // stops every voice at once
int tsf_get_presetcount (tsf* bank);
int tsf_get_presetindex (tsf* bank, int bankNumber, int presetNumber); // -1 when absent
void tsf_move_preset_first (tsf* bank, int presetIndex); // this handle's preset index 0 becomes that preset
void tsf_channel_set_presetindex (tsf* bank, int channel, int presetIndex);
void tsf_channel_note_on (tsf* bank, int channel, int key, float velocity);
void tsf_channel_note_off (tsf* bank, int channel, int key);
void tsf_channel_set_pitchwheel (tsf* bank, int channel, int pitchWheel);
int tsf_channel_get_pitchwheel (tsf* bank, int channel);
void tsf_channel_set_tuning (tsf* bank, int channel, float semitones);
float tsf_channel_get_tuning (tsf* bank, int channel);
void tsf_channel_set_sustain (tsf* bank, int channel, int on);
void tsf_channel_midi_control (tsf* bank, int channel, int controller, int value);
void tsf_channel_set_volume (tsf* bank, int channel, float volume);
void tsf_channel_set_pan (tsf* bank, int channel, float pan);
void tsf_channel_set_pitchrange (tsf* bank, int channel, float semitones);
void tsf_channel_sounds_off_all (tsf* bank, int channel); // stops the channel's voices at once
void tsf_render_float (tsf* bank, float* interleavedStereo, int frames, int flagMixing);

// Voice inspection used by polyphony counting and trimming.
int tsf_voice_count (tsf* bank);
bool tsf_voice_playing (tsf* bank, int voice);
int tsf_voice_channel (tsf* bank, int voice);
unsigned tsf_voice_play_index (tsf* bank, int voice);
unsigned tsf_next_play_index (tsf* bank);
void tsf_voice_stop (tsf* bank, int voice);
void tsf_voice_set_envelope (tsf* bank, int voice, float delay, float attack, float hold, float decay, float sustain, float release);
void tsf_voice_shift_pitch (tsf* bank, int voice, float cents); // moves a started voice off its key's pitch
