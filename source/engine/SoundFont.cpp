#include "SoundFont.h"

// Until the player lands no handle is ever created, so these only have to accept null.

tsf* tsf_copy (tsf*) { return nullptr; }
void tsf_close (tsf*) {}
void tsf_set_max_voices (tsf*, int) {}
void tsf_set_output (tsf*, TSFOutputMode, int, float) {}
void tsf_reset (tsf*) {}
void tsf_channel_set_presetindex (tsf*, int, int) {}
void tsf_channel_note_on (tsf*, int, int, float) {}
void tsf_channel_note_off (tsf*, int, int) {}
void tsf_channel_set_pitchwheel (tsf*, int, int) {}
int tsf_channel_get_pitchwheel (tsf*, int) { return 8192; }
void tsf_channel_set_tuning (tsf*, int, float) {}
float tsf_channel_get_tuning (tsf*, int) { return 0.0f; }
void tsf_channel_set_sustain (tsf*, int, int) {}
void tsf_channel_midi_control (tsf*, int, int, int) {}
void tsf_channel_set_volume (tsf*, int, float) {}
void tsf_channel_set_pan (tsf*, int, float) {}
void tsf_channel_set_pitchrange (tsf*, int, float) {}
void tsf_channel_sounds_off_all (tsf*, int) {}
void tsf_render_float (tsf*, float*, int, int) {}
int tsf_voice_count (tsf*) { return 0; }
bool tsf_voice_playing (tsf*, int) { return false; }
int tsf_voice_channel (tsf*, int) { return 0; }
unsigned tsf_voice_play_index (tsf*, int) { return 0; }
unsigned tsf_next_play_index (tsf*) { return 0; }
void tsf_voice_stop (tsf*, int) {}
void tsf_voice_set_envelope (tsf*, int, float, float, float, float, float, float) {}
