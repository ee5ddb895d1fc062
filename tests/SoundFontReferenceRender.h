/*
 * Adds one voice to an interleaved stereo buffer, working in short control periods. A period reads
 * the envelopes and LFOs, moves them on, and combines them with the channel's settings into a
 * pitch step, filter coefficients and a gain target. The frame loop then interpolates the sample,
 * filters it, ramps the gain and pans. Position, filter memory, last gain and modulation state
 * live in the voice, so successive calls continue the sound. Because control values change only at
 * period starts, two renders compare closely only when given the same block sizes.
 */
#pragma once

// The player's voice render as it was before the fast path: one frame at a time, every control
// value computed afresh each control period. The fast path must sound the same.

#include <algorithm>
#include <cmath>

#include "engine/SoundFontData.h"

namespace sf2ref
{
using namespace sf2;

// Upper bound of a period: a call for 33 frames makes one period of 32 and one of 1.
constexpr int controlFrames = 32;
// 8.176 Hz is MIDI key 0, so 6900 cents (key 69) gives 440 Hz.
inline float absoluteCentsToHz (float cents)
{
    return 8.176f * std::pow (2.0f, cents / 1200.0f);
}

// Amplitude, not power: -20 dB gives 0.1.
inline float decibelsToGain (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

// The volume envelope's value v runs 0..1 over a 100 dB range (gain 10^(-5 (1 - v))), except in the
// attack, which ramps the gain linearly. The modulation envelope's value is its output.
inline float envelopeOutput (const Envelope& e)
{
    if (e.segment == Envelope::delay || e.segment == Envelope::finished)
        return 0.0f;
    if (! e.decibelShaped)
        return e.level;
    // The level is not moved during a decibel-shaped attack, so the gain comes from the elapsed
    // time: 0.05 s into 0.1 s gives 0.5.
    if (e.segment == Envelope::attack)
        return e.attackSeconds > 0.0f ? std::min (1.0f, e.segmentTime / e.attackSeconds) : 1.0f;
    // A level of 0.8 gives 10^-1, which is 20 dB down. Level 0 would still give 10^-5, so it is
    // forced to true silence.
    return e.level <= 0.0f ? 0.0f : std::pow (10.0f, -5.0f * (1.0f - e.level));
}

// Zero-length segments are passed through by recursion, so an envelope without attack, hold or
// decay reaches sustain in a single call.
inline void enter (Envelope& e, int segment)
{
    e.segment = segment;
    e.segmentTime = 0.0f;
    if (segment == Envelope::attack && e.attackSeconds <= 0.0f)
        enter (e, Envelope::hold);
    else if (segment == Envelope::hold)
    {
        e.level = 1.0f;
        if (e.holdSeconds <= 0.0f)
            enter (e, Envelope::decay);
    }
    else if (segment == Envelope::decay && (e.decaySeconds <= 0.0f || e.level <= e.sustainLevel))
    {
        // Taking the minimum keeps a level already below the sustain from jumping up to it.
        e.level = std::min (e.level, e.sustainLevel);
        e.segment = Envelope::sustain;
    }
    // Tests e.segment, not the argument, because the steps above may have moved on. A volume
    // envelope sustaining at zero can never sound again, so it finishes and frees its voice.
    if (e.segment == Envelope::sustain && e.decibelShaped && e.level <= 0.0f)
        e.segment = Envelope::finished;
}

inline void advance (Envelope& e, float seconds)
{
    while (seconds > 0.0f && e.segment != Envelope::finished && e.segment != Envelope::sustain)
    {
        if (e.segment == Envelope::decay || e.segment == Envelope::release)
        {
            // Decay and release are slopes over the full range: a 1 s decay to a sustain of 0.8
            // lasts 0.2 s.
            const float duration = e.segment == Envelope::decay ? e.decaySeconds : e.releaseSeconds;
            const float floor = e.segment == Envelope::decay ? e.sustainLevel : 0.0f;
            // A zero duration subtracts the whole range and so reaches the floor at once.
            e.level -= duration > 0.0f ? seconds / duration : 1.0f;
            if (e.level <= floor)
            {
                e.level = floor;
                if (e.segment == Envelope::release || (e.decibelShaped && floor <= 0.0f))
                    e.segment = Envelope::finished;
                else
                    e.segment = Envelope::sustain;
            }
            return;
        }
        const float length = e.segment == Envelope::delay ? e.delaySeconds : e.segment == Envelope::attack ? e.attackSeconds : e.holdSeconds;
        const float left = length - e.segmentTime;
        if (seconds < left)
        {
            e.segmentTime += seconds;
            if (e.segment == Envelope::attack && ! e.decibelShaped)
                e.level = e.segmentTime / e.attackSeconds;
            return;
        }
        // Time left over runs into the next segment: a 1 ms step with 0.4 ms left spends 0.6 ms
        // there. The increment relies on delay, attack, hold and decay being numbered in that
        // order.
        seconds -= left;
        enter (e, e.segment + 1);
    }
}

inline float lfoValue (Lfo& lfo, float seconds)
{
    if (lfo.elapsed < lfo.delaySeconds)
    {
        lfo.elapsed += seconds;
        return 0.0f;
    }
    const float p = lfo.phase;
    lfo.phase += lfo.frequency * seconds;
    // Removing the whole part keeps the phase in 0..1 even if a period spans several cycles.
    lfo.phase -= std::floor (lfo.phase);
    // Triangle starting at zero: phase 0.25 gives 1, 0.5 gives 0 and 0.75 gives -1.
    return p < 0.25f ? 4.0f * p : (p < 0.75f ? 2.0f - 4.0f * p : 4.0f * p - 4.0f);
}

inline void renderVoice (tsf& bank, Voice& voice, float* out, int frames)
{
    const auto& samples = bank.data->samples;
    const auto& ch = bank.channels[voice.channel & 15];
    const float rate = bank.outputRate;

    for (int done = 0; done < frames && voice.playingPreset >= 0;)
    {
        const int n = std::min (controlFrames, frames - done);
        const float seconds = (float) n / rate;

        // Read before advancing, so the values belong to the start of the period.
        const float modEnv = envelopeOutput (voice.modEnvelope);
        const float volumeEnv = envelopeOutput (voice.volumeEnvelope);
        advance (voice.modEnvelope, seconds);
        advance (voice.volumeEnvelope, seconds);
        const float modLfo = lfoValue (voice.modLfo, seconds);
        const float vibLfo = lfoValue (voice.vibLfo, seconds);

        const float wheel = (float) (std::clamp (ch.pitchWheel, 0, 16383) - 8192) / 8192.0f;
        const float cents = voice.basePitchCents + ch.tuning * 100.0f + wheel * ch.pitchRange * 100.0f
                          + modLfo * voice.modLfoToPitch + vibLfo * (voice.vibLfoToPitch + 50.0f * (float) ch.modWheel / 127.0f)
                          + modEnv * voice.modEnvToPitch;
        // Source frames per output frame: a 22050 Hz sample at 44100 Hz and 0 cents gives 0.5. The
        // cap of 256 keeps the fixed-point step within 2^40.
        const double ratio = std::min (256.0, voice.sampleRate / rate * std::pow (2.0, std::clamp (cents, -14400.0f, 14400.0f) / 1200.0));
        const auto step = (uint64_t) (ratio * 4294967296.0);

        // Staying below 0.45 of the rate keeps w under pi, where the sine and therefore alpha are
        // positive.
        const float cutoff = std::clamp (absoluteCentsToHz (voice.filterCents + modLfo * voice.modLfoToFilter + modEnv * voice.modEnvToFilter),
                                         20.0f, 0.45f * rate);
        const float w = 6.2831853f * cutoff / rate;
        const float alpha = std::sin (w) / (2.0f * 0.70710678f * decibelsToGain (voice.filterQDb));
        const float cosw = std::cos (w), a0 = 1.0f + alpha;
        const float b1 = (1.0f - cosw) / a0, b0 = b1 * 0.5f, a1 = -2.0f * cosw / a0, a2 = (1.0f - alpha) / a0;

        // 16129 is 127 squared, so a controller at 100 gives a gain of about 0.62.
        const float controllerGain = ch.volume * (float) (ch.volumeController * ch.volumeController) / 16129.0f
                                   * (float) (ch.expressionController * ch.expressionController) / 16129.0f;
        const float target = volumeEnv * decibelsToGain (-voice.attenuationDb - modLfo * voice.modLfoToVolumeDb) * controllerGain * bank.globalGain;
        const float pan = std::clamp (voice.panPosition + ch.pan - 0.5f, -0.5f, 0.5f) + 0.5f;
        const float panLeft = std::cos (pan * 1.5707963f), panRight = std::sin (pan * 1.5707963f);
        // A negative lastGain means there is nothing to ramp from, so the gain starts at its
        // target.
        float gain = voice.lastGain < 0.0f ? target : voice.lastGain;
        const float gainStep = (target - gain) / (float) n;
        voice.lastGain = target;

        const bool looping = voice.loopMode == 1 || (voice.loopMode == 3 && ! voice.released);
        // Used as a divisor below, so it must be above zero whenever the voice loops.
        const int64_t loopLength = (int64_t) voice.loopEnd - voice.loopStart;
        const int16_t* data = samples.data();
        const auto fetch = [&] (int64_t i) -> float
        {
            if (looping && i >= voice.loopEnd)
                i = voice.loopStart + (i - voice.loopStart) % loopLength;
            if (i < (int64_t) voice.start || i >= (int64_t) voice.end)
                return 0.0f;
            return (float) data[i];
        };
        // Frames whose four neighbours lie inside the sample (and before the loop end) read directly.
        const int64_t directLast = (int64_t) (looping ? voice.loopEnd : voice.end) - 3;
        const int64_t directFirst = (int64_t) voice.start + 1 <= directLast ? (int64_t) voice.start + 1 : -1; // -1: none
        const float scaledLeft = panLeft * (1.0f / 32768.0f), scaledRight = panRight * (1.0f / 32768.0f);

        float z1 = voice.filterState[0][0], z2 = voice.filterState[0][1];
        float* o = out + done * 2;
        // one comparison per frame: past it the loop wraps or the sample ends
        const uint64_t limit = (uint64_t) (looping ? voice.loopEnd : voice.end) << 32;
        const uint64_t directSpan = directFirst >= 0 ? (uint64_t) (directLast - directFirst) : 0;
        for (int f = 0; f < n; ++f)
        {
            if (voice.position >= limit)
            {
                if (! looping)
                {
                    voice.playingPreset = -1;
                    break;
                }
                // A remainder, not one subtraction, because a large step can pass a short loop
                // several times.
                const uint64_t loopFixed = (uint64_t) loopLength << 32, loopStartFixed = (uint64_t) voice.loopStart << 32;
                voice.position = loopStartFixed + (voice.position - loopStartFixed) % loopFixed;
            }
            const int64_t i = (int64_t) (voice.position >> 32);
            const float t = (float) (uint32_t) voice.position * (1.0f / 4294967296.0f);
            float xm1, x0, x1, x2;
            // One unsigned comparison checks both ends: an index below directFirst wraps to a huge
            // number, and a directFirst of -1 with span 0 never matches.
            if ((uint64_t) (i - directFirst) <= directSpan)
            {
                xm1 = data[i - 1];
                x0 = data[i];
                x1 = data[i + 1];
                x2 = data[i + 2];
            }
            else
            {
                x0 = fetch (i);
                // The first sample has no left neighbour, so it stands in for its own.
                xm1 = i > (int64_t) voice.start ? fetch (i - 1) : x0;
                x1 = fetch (i + 1);
                x2 = fetch (i + 2);
            }
            // Cubic through the middle points: t = 0 gives x0 and t = 1 gives x1.
            const float c1 = 0.5f * (x1 - xm1), c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2, c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
            const float x = ((c3 * t + c2) * t + c1) * t + x0;

            // The third feed-forward coefficient equals b0, which is why z2 uses b0 again.
            const float y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b0 * x - a2 * y;

            gain += gainStep;
            o[f * 2] += y * gain * scaledLeft;
            o[f * 2 + 1] += y * gain * scaledRight;
            voice.position += step;
        }
        voice.filterState[0][0] = z1;
        voice.filterState[0][1] = z2;

        // Checked after the frames are written, since this period's gain was read before the
        // advance that finished the envelope.
        if (voice.volumeEnvelope.segment == Envelope::finished)
            voice.playingPreset = -1;
        done += n;
    }
}
} // namespace sf2ref
