// libFuzzer target for the SoundFont loader: loads the input from memory and, when it loads,
// plays a few notes through every preset it offers. Build with clang -fsanitize=fuzzer,address,undefined.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/SoundFont.h"

// Loads the bytes and, when they load, plays a few notes through every preset they offer
// (up to eight) and through a copy of the bank; `heard` gets each rendered stereo block
// (interleaved, 512 frames). Returns whether the bytes loaded.
template <typename Heard>
bool playSoundFontBytes (const uint8_t* data, size_t size, Heard&& heard)
{
    if (size > (1u << 24))
        return false;
    tsf* bank = tsf_load_memory (data, (int) size);
    if (bank == nullptr)
        return false;

    tsf_set_output (bank, TSF_STEREO_INTERLEAVED, 44100, -6.0f);
    std::vector<float> out (512 * 2);
    const int presets = tsf_get_presetcount (bank);
    for (int p = 0; p < presets && p < 8; ++p)
    {
        tsf_channel_set_presetindex (bank, 0, p);
        for (int key : { 0, 36, 60, 69, 96, 127 })
            tsf_channel_note_on (bank, 0, key, key == 60 ? 0.2f : 1.0f);
        tsf_channel_set_pitchwheel (bank, 0, 16383);
        tsf_channel_midi_control (bank, 0, 1, 127);
        tsf_render_float (bank, out.data(), 512, 0);
        heard (out.data());
        tsf_channel_note_off (bank, 0, 60);
        tsf_render_float (bank, out.data(), 512, 1);
        heard (out.data());
        tsf_reset (bank);
    }
    tsf* copy = tsf_copy (bank);
    tsf_close (bank);
    tsf_channel_note_on (copy, 0, 64, 1.0f);
    tsf_render_float (copy, out.data(), 512, 0);
    heard (out.data());
    tsf_close (copy);
    return true;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    playSoundFontBytes (data, size, [] (const float*) {});
    return 0;
}
