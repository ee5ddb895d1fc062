#include "SoundFontData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

// One voice of the player: sample playback with 4-point interpolation and loops, the volume and
// modulation envelopes, two LFOs and the resonant low-pass. Modulation runs at a control rate
// of 32 frames; the gain is ramped across each control period so changes never click.

namespace
{
using namespace sf2;

constexpr int controlFrames = 32;
constexpr float attenuationScale = 0.4f;

// 2^x, clamped to float's normal range: a polynomial in double, within 1e-9 of the exact value
// (far below what the float result holds), at a fraction of the library's cost. Control values
// take it once per voice and period. The terms are summed in pairs and pairs of pairs rather
// than one after another, so the period's other work need not wait for a chain of nine steps.
float exp2Control (double x)
{
    x = std::clamp (x, -126.0, 126.0);
    const double whole = std::floor (x + 0.5);
    const double g = (x - whole) * 0.6931471805599453; // |g| <= ln 2 / 2
    const double g2 = g * g, g4 = g2 * g2;
    const double low = (1.0 + g) + g2 * (1.0 / 2.0 + g * (1.0 / 6.0));
    const double high = (1.0 / 24.0 + g * (1.0 / 120.0)) + g2 * (1.0 / 720.0 + g * (1.0 / 5040.0));
    const double p = low + g4 * (high + g4 * (1.0 / 40320.0));
    const uint64_t bits = (uint64_t) ((int64_t) whole + 1023) << 52;
    double scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return (float) (p * scale);
}

float timecentsToSeconds (int timecents)
{
    return std::pow (2.0f, (float) std::clamp (timecents, -12000, 8000) / 1200.0f);
}

float absoluteCentsToHz (float cents)
{
    return 8.176f * exp2Control (cents / 1200.0f);
}

float decibelsToGain (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

// The volume envelope's value v runs 0..1 over a 100 dB range (gain 10^(-5 (1 - v))), except in the
// attack, which ramps the gain linearly. The modulation envelope's value is its output.
float envelopeOutput (const Envelope& e)
{
    if (e.segment == Envelope::delay || e.segment == Envelope::finished)
        return 0.0f;
    if (! e.decibelShaped)
        return e.level;
    if (e.segment == Envelope::attack)
        return e.attackSeconds > 0.0f ? std::min (1.0f, e.segmentTime / e.attackSeconds) : 1.0f;
    return e.level <= 0.0f ? 0.0f : exp2Control (-5.0f * (1.0f - e.level) * 3.321928094887362); // 10^x
}

void enter (Envelope& e, int segment)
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
        e.level = std::min (e.level, e.sustainLevel);
        e.segment = Envelope::sustain;
    }
    if (e.segment == Envelope::sustain && e.decibelShaped && e.level <= 0.0f)
        e.segment = Envelope::finished;
}

void advance (Envelope& e, float seconds)
{
    while (seconds > 0.0f && e.segment != Envelope::finished && e.segment != Envelope::sustain)
    {
        if (e.segment == Envelope::decay || e.segment == Envelope::release)
        {
            const float duration = e.segment == Envelope::decay ? e.decaySeconds : e.releaseSeconds;
            const float floor = e.segment == Envelope::decay ? e.sustainLevel : 0.0f;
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
        seconds -= left;
        enter (e, e.segment + 1);
    }
}

float lfoValue (Lfo& lfo, float seconds)
{
    if (lfo.elapsed < lfo.delaySeconds)
    {
        lfo.elapsed += seconds;
        return 0.0f;
    }
    const float p = lfo.phase;
    lfo.phase += lfo.frequency * seconds;
    lfo.phase -= std::floor (lfo.phase);
    return p < 0.25f ? 4.0f * p : (p < 0.75f ? 2.0f - 4.0f * p : 4.0f * p - 4.0f);
}
} // namespace

void sf2::startEnvelope (Envelope& e)
{
    e.level = 0.0f;
    e.releaseStartLevel = 0.0f;
    e.segment = Envelope::delay;
    e.segmentTime = 0.0f;
    if (e.delaySeconds <= 0.0f)
        enter (e, Envelope::attack);
}

void sf2::releaseVoice (Voice& voice)
{
    voice.released = true;
    voice.held = false;
    for (auto* e : { &voice.volumeEnvelope, &voice.modEnvelope })
    {
        if (e->segment == Envelope::finished)
            continue;
        if (e->decibelShaped)
        {
            // continue from the gain reached, expressed on the envelope's dB scale
            const float gain = envelopeOutput (*e);
            e->level = gain > 1.0e-5f ? 1.0f + std::log10 (gain) / 5.0f : 0.0f;
        }
        else if (e->segment == Envelope::delay)
            e->level = 0.0f;
        e->segment = Envelope::release;
        e->segmentTime = 0.0f;
        if (e->level <= 0.0f && e->decibelShaped)
            e->segment = Envelope::finished;
    }
}

void sf2::startVoice (tsf& bank, Voice& voice, const ZoneSettings& zone, int channel, int key, float velocity)
{
    const auto& data = *bank.data;
    const auto& sample = data.sampleHeaders[(size_t) zone.sample];
    const int* g = zone.g;
    const int soundingKey = g[keynum] >= 0 && g[keynum] <= 127 ? g[keynum] : key;
    if (g[sf2::velocity] > 0 && g[sf2::velocity] <= 127)
        velocity = (float) g[sf2::velocity] / 127.0f;

    voice = Voice();
    voice.channel = channel;
    voice.key = key;
    voice.exclusiveClass = g[exclusiveClass];

    const int64_t dataEnd = (int64_t) data.samples.size();
    const auto address = [&] (uint32_t base, int fine, int coarse, int64_t lo, int64_t hi)
    {
        return (uint32_t) std::clamp ((int64_t) base + fine + 32768 * (int64_t) coarse, lo, hi);
    };
    voice.start = address (sample.start, g[startAddrsOffset], g[startAddrsCoarseOffset], 0, dataEnd);
    voice.end = address (sample.end, g[endAddrsOffset], g[endAddrsCoarseOffset], voice.start, dataEnd);
    voice.loopStart = address (sample.loopStart, g[startloopAddrsOffset], g[startloopAddrsCoarseOffset], voice.start, voice.end);
    voice.loopEnd = address (sample.loopEnd, g[endloopAddrsOffset], g[endloopAddrsCoarseOffset], voice.loopStart, voice.end);
    voice.loopMode = g[sampleModes] & 3;
    if (voice.loopMode == 2 || voice.loopEnd - voice.loopStart < 2)
        voice.loopMode = 0;
    voice.position = (uint64_t) voice.start << 32;
    voice.sampleRate = sample.sampleRate;

    int root = g[overridingRootKey] >= 0 && g[overridingRootKey] <= 127 ? g[overridingRootKey] : sample.originalPitch;
    if (root > 127)
        root = 60;
    // The sample's pitch correction moves its root, so scale tuning scales it with the key distance
    // (as the reference player does; with the usual 100 cents a key it is added as it is).
    const int scale = std::clamp (g[scaleTuning], 0, 1200);
    voice.basePitchCents = (float) ((soundingKey - root) * scale + g[coarseTune] * 100 + g[fineTune]) + (float) sample.pitchCorrection * (float) scale / 100.0f;

    // Velocity to attenuation: the default concave curve, 96 dB deep. The bank's own attenuation
    // counts 0.4 of its value, as on the hardware the banks were voiced on (and in reference
    // players); at full value zones and banks come out far quieter and out of balance.
    // Velocity does not lower the filter cutoff: most banks are voiced without the default
    // velocity-to-cutoff modulator (reference players leave it out too), and with it soft notes
    // come out darker than their authors heard them.
    const float v = std::clamp (velocity, 0.0f, 1.0f);
    const float velocityDb = v > 0.0f ? std::max (-96.0f, 40.0f * std::log10 (v)) : -96.0f;
    voice.attenuationDb = attenuationScale * (float) std::clamp (g[initialAttenuation], 0, 1440) / 10.0f - velocityDb;
    voice.velocity = v;
    voice.panPosition = (float) std::clamp (g[sf2::pan], -500, 500) / 1000.0f;
    voice.filterCents = (float) std::clamp (g[initialFilterFc], 1500, 13500);
    voice.filterQDb = (float) std::clamp (g[initialFilterQ], 0, 960) / 10.0f;
    voice.modLfoToPitch = (float) std::clamp (g[sf2::modLfoToPitch], -12000, 12000);
    voice.vibLfoToPitch = (float) std::clamp (g[sf2::vibLfoToPitch], -12000, 12000);
    voice.modEnvToPitch = (float) std::clamp (g[sf2::modEnvToPitch], -12000, 12000);
    voice.modLfoToFilter = (float) std::clamp (g[modLfoToFilterFc], -12000, 12000);
    voice.modEnvToFilter = (float) std::clamp (g[modEnvToFilterFc], -12000, 12000);
    voice.modLfoToVolumeDb = (float) std::clamp (g[modLfoToVolume], -960, 960) / 10.0f;

    auto& ve = voice.volumeEnvelope;
    ve.decibelShaped = true;
    ve.delaySeconds = timecentsToSeconds (g[delayVolEnv]);
    ve.attackSeconds = timecentsToSeconds (g[attackVolEnv]);
    ve.holdSeconds = timecentsToSeconds (g[holdVolEnv] + g[keynumToVolEnvHold] * (60 - soundingKey));
    ve.decaySeconds = timecentsToSeconds (g[decayVolEnv] + g[keynumToVolEnvDecay] * (60 - soundingKey));
    ve.sustainLevel = 1.0f - (float) std::clamp (g[sustainVolEnv], 0, 1000) / 1000.0f;
    ve.releaseSeconds = timecentsToSeconds (g[releaseVolEnv]);

    auto& me = voice.modEnvelope;
    me.decibelShaped = false;
    me.delaySeconds = timecentsToSeconds (g[delayModEnv]);
    me.attackSeconds = timecentsToSeconds (g[attackModEnv]);
    me.holdSeconds = timecentsToSeconds (g[holdModEnv] + g[keynumToModEnvHold] * (60 - soundingKey));
    me.decaySeconds = timecentsToSeconds (g[decayModEnv] + g[keynumToModEnvDecay] * (60 - soundingKey));
    me.sustainLevel = 1.0f - (float) std::clamp (g[sustainModEnv], 0, 1000) / 1000.0f;
    me.releaseSeconds = timecentsToSeconds (g[releaseModEnv]);

    voice.modLfo.delaySeconds = timecentsToSeconds (g[delayModLFO]);
    voice.modLfo.frequency = absoluteCentsToHz ((float) std::clamp (g[freqModLFO], -16000, 4500));
    voice.vibLfo.delaySeconds = timecentsToSeconds (g[delayVibLFO]);
    voice.vibLfo.frequency = absoluteCentsToHz ((float) std::clamp (g[freqVibLFO], -16000, 4500));

    startEnvelope (ve);
    startEnvelope (me);
}


namespace
{
// A voice's period handed to the filter that runs four voices side by side.
struct Lane
{
    alignas (16) float x[controlFrames];
    float b0, b1, a1, a2, z1, z2, gain, gainStep, left, right;
};

// One control period of a voice, added into o. With a lane, a period that reads only inside the
// sample leaves its filter and mix to the caller (returns true).
bool renderPeriod (tsf& bank, sf2::Voice& voice, float* out, int n, Lane* lane)
{
    using namespace sf2;
    float* o = out;
    const auto& samples = bank.data->samples;
    const auto& ch = bank.channels[voice.channel & 15];
    const float rate = bank.outputRate;
    auto& cache = voice.cache;

    const float seconds = (float) n / rate;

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
    if (! (cents == cache.cents))
    {
        const double ratio = std::min (256.0, voice.sampleRate / rate * std::pow (2.0, std::clamp (cents, -14400.0f, 14400.0f) / 1200.0));
        cache.step = (uint64_t) (ratio * 4294967296.0);
        cache.cents = cents;
    }
    const uint64_t step = cache.step;

    const float filterCents = voice.filterCents + modLfo * voice.modLfoToFilter + modEnv * voice.modEnvToFilter;
    if (! (filterCents == cache.filterCents && voice.filterQDb == cache.filterQDb))
    {
        cache.filterCents = filterCents;
        cache.filterQDb = voice.filterQDb;
        // An open filter stays at its limit while its cents move: nothing to work out again.
        const float cutoff = std::clamp (absoluteCentsToHz (filterCents), 20.0f, 0.45f * rate);
        if (! (cutoff == cache.cutoff && voice.filterQDb == cache.qDb))
        {
            const float w = 6.2831853f * cutoff / rate;
            if (! (voice.filterQDb == cache.qDb))
            {
                cache.qDenominator = 2.0f * 0.70710678f * decibelsToGain (voice.filterQDb);
                cache.qDb = voice.filterQDb;
            }
            const float alpha = std::sin (w) / cache.qDenominator;
            const float cosw = std::cos (w), a0 = 1.0f + alpha;
            cache.b1 = (1.0f - cosw) / a0;
            cache.b0 = cache.b1 * 0.5f;
            cache.a1 = -2.0f * cosw / a0;
            cache.a2 = (1.0f - alpha) / a0;
            cache.cutoff = cutoff;
        }
    }
    const float b0 = cache.b0, b1 = cache.b1, a1 = cache.a1, a2 = cache.a2;

    const float controllerGain = ch.volume * (float) (ch.volumeController * ch.volumeController) / 16129.0f
                               * (float) (ch.expressionController * ch.expressionController) / 16129.0f;
    const float attenuationDb = -voice.attenuationDb - modLfo * voice.modLfoToVolumeDb;
    if (! (attenuationDb == cache.attenuationDb))
    {
        cache.attenuationGain = decibelsToGain (attenuationDb);
        cache.attenuationDb = attenuationDb;
    }
    const float target = volumeEnv * cache.attenuationGain * controllerGain * bank.globalGain;
    const float pan = std::clamp (voice.panPosition + ch.pan - 0.5f, -0.5f, 0.5f) + 0.5f;
    if (! (pan == cache.pan))
    {
        cache.panLeft = std::cos (pan * 1.5707963f);
        cache.panRight = std::sin (pan * 1.5707963f);
        cache.pan = pan;
    }
    const float panLeft = cache.panLeft, panRight = cache.panRight;
    float gain = voice.lastGain < 0.0f ? target : voice.lastGain;
    const float gainStep = (target - gain) / (float) n;
    voice.lastGain = target;

    const bool looping = voice.loopMode == 1 || (voice.loopMode == 3 && ! voice.released);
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
    // one comparison per frame: past it the loop wraps or the sample ends
    const uint64_t limit = (uint64_t) (looping ? voice.loopEnd : voice.end) << 32;
    const uint64_t directSpan = directFirst >= 0 ? (uint64_t) (directLast - directFirst) : 0;

    // Most periods read only inside the sample: positions only grow, so checking the first and
    // the last frame covers the period, and the loop runs without a branch per frame.
    const uint64_t lastPosition = voice.position + (uint64_t) (n - 1) * step;
    const bool direct = directFirst >= 0 && lastPosition >= voice.position && lastPosition < limit
                     && (uint64_t) ((int64_t) (voice.position >> 32) - directFirst) <= directSpan
                     && (uint64_t) ((int64_t) (lastPosition >> 32) - directFirst) <= directSpan;
    if (direct)
    {
        alignas (16) float own[controlFrames + 1];
        // A lane's frames go straight into the lane.
        float* const x = lane != nullptr ? lane->x : own;
        uint64_t position = voice.position;
        int f = 0;
#if defined(__SSE2__)
        // Four frames at a time: each frame's four neighbours are one 8-byte read, widened to
        // floats and transposed so the same cubic as below runs once per four frames.
        for (; f + 4 <= n; f += 4)
        {
            // the fractions from the low 32 bits of the positions (which wrap as the positions
            // carry), to the 24 bits a float holds
            const auto low = (uint32_t) position, stepLow = (uint32_t) step;
            const __m128i fractions = _mm_add_epi32 (_mm_set1_epi32 ((int) low),
                                                     _mm_setr_epi32 (0, (int) stepLow, (int) (2u * stepLow), (int) (3u * stepLow)));
            const __m128 tv = _mm_mul_ps (_mm_cvtepi32_ps (_mm_srli_epi32 (fractions, 8)), _mm_set1_ps (1.0f / 16777216.0f));
            __m128 rows[4];
            for (int k = 0; k < 4; ++k)
            {
                const __m128i four = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (data + (position >> 32) - 1));
                rows[k] = _mm_cvtepi32_ps (_mm_srai_epi32 (_mm_unpacklo_epi16 (four, four), 16));
                position += step;
            }
            _MM_TRANSPOSE4_PS (rows[0], rows[1], rows[2], rows[3]);
            const __m128 xm1 = rows[0], x0 = rows[1], x1 = rows[2], x2 = rows[3];
            const __m128 half = _mm_set1_ps (0.5f);
            const __m128 c1 = _mm_mul_ps (half, _mm_sub_ps (x1, xm1));
            const __m128 c2 = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (xm1, _mm_mul_ps (_mm_set1_ps (2.5f), x0)), _mm_mul_ps (_mm_set1_ps (2.0f), x1)),
                                          _mm_mul_ps (half, x2));
            const __m128 c3 = _mm_add_ps (_mm_mul_ps (half, _mm_sub_ps (x2, xm1)), _mm_mul_ps (_mm_set1_ps (1.5f), _mm_sub_ps (x0, x1)));
            _mm_store_ps (x + f, _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (c3, tv), c2), tv), c1), tv), x0));
        }
#endif
        for (; f < n; ++f)
        {
            const int16_t* d = data + (position >> 32);
            const float t = (float) (uint32_t) position * (1.0f / 4294967296.0f);
            const float xm1 = d[-1], x0 = d[0], x1 = d[1], x2 = d[2];
            const float c1 = 0.5f * (x1 - xm1), c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2, c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
            x[f] = ((c3 * t + c2) * t + c1) * t + x0;
            position += step;
        }
        voice.position = position;
        if (lane != nullptr)
        {
            lane->b0 = b0; lane->b1 = b1; lane->a1 = a1; lane->a2 = a2;
            lane->z1 = z1; lane->z2 = z2;
            lane->gain = gain; lane->gainStep = gainStep;
            lane->left = scaledLeft; lane->right = scaledRight;
            return true;
        }
        // The filter's next output is formed from values known a frame ahead, so only one
        // multiply and one subtraction wait for the previous output.
        x[n] = 0.0f;
        float y = b0 * x[0] + z1;
        for (int k = 0; k < n; ++k)
        {
            const float ahead = b1 * x[k] + z2;
            const float next = (b0 * x[k + 1] + ahead) - a1 * y;
            z1 = ahead - a1 * y;
            z2 = b0 * x[k] - a2 * y;
            gain += gainStep;
            o[k * 2] += y * gain * scaledLeft;
            o[k * 2 + 1] += y * gain * scaledRight;
            y = next;
        }
    }
    else
    for (int f = 0; f < n; ++f)
    {
        if (voice.position >= limit)
        {
            if (! looping)
            {
                voice.playingPreset = -1;
                break;
            }
            const uint64_t loopFixed = (uint64_t) loopLength << 32, loopStartFixed = (uint64_t) voice.loopStart << 32;
            voice.position = loopStartFixed + (voice.position - loopStartFixed) % loopFixed;
        }
        const int64_t i = (int64_t) (voice.position >> 32);
        const float t = (float) (uint32_t) voice.position * (1.0f / 4294967296.0f);
        float xm1, x0, x1, x2;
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
            xm1 = i > (int64_t) voice.start ? fetch (i - 1) : x0;
            x1 = fetch (i + 1);
            x2 = fetch (i + 2);
        }
        const float c1 = 0.5f * (x1 - xm1), c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2, c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
        const float x = ((c3 * t + c2) * t + c1) * t + x0;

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

    if (voice.volumeEnvelope.segment == Envelope::finished)
        voice.playingPreset = -1;
    return false;
}

void resetCacheOnRateChange (tsf& bank, sf2::Voice& voice)
{
    if (! (voice.cache.rate == bank.outputRate))
    {
        voice.cache = sf2::Voice::ControlCache();
        voice.cache.rate = bank.outputRate;
    }
}

#if defined(__SSE2__)
// The filter and mix of up to eight voices' periods, four to a register: the filter's chain of
// dependencies is shared by four voices instead of paid by each, and two registers' chains
// run side by side. Each voice's arithmetic, and the order in which the registers' sums are
// added to a frame, is that of one register after the other.
void filterLanes (Lane* lanes, int count, float* o, int n)
{
    const int banks = count > 4 ? 2 : 1;
    for (int l = count; l < 4 * banks; ++l)
    {
        std::fill (lanes[l].x, lanes[l].x + n, 0.0f);
        lanes[l].b0 = lanes[l].b1 = lanes[l].a1 = lanes[l].a2 = lanes[l].z1 = lanes[l].z2 = 0.0f;
        lanes[l].gain = lanes[l].gainStep = lanes[l].left = lanes[l].right = 0.0f;
    }

    struct Bank
    {
        Lane* lanes;
        __m128 b0, b1, a1, a2, left, right, gainStep, z1, z2, gain;

        explicit Bank (Lane* four) : lanes (four)
        {
            const auto gather = [four] (float Lane::*field) { return _mm_setr_ps (four[0].*field, four[1].*field, four[2].*field, four[3].*field); };
            b0 = gather (&Lane::b0), b1 = gather (&Lane::b1), a1 = gather (&Lane::a1), a2 = gather (&Lane::a2);
            left = gather (&Lane::left), right = gather (&Lane::right), gainStep = gather (&Lane::gainStep);
            z1 = gather (&Lane::z1), z2 = gather (&Lane::z2), gain = gather (&Lane::gain);
        }

        // One frame of the four lanes: their left and right outputs summed, in the low half.
        __m128 step (__m128 x)
        {
            const __m128 y = _mm_add_ps (_mm_mul_ps (b0, x), z1);
            z1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, x), _mm_mul_ps (a1, y)), z2);
            z2 = _mm_sub_ps (_mm_mul_ps (b0, x), _mm_mul_ps (a2, y));
            gain = _mm_add_ps (gain, gainStep);
            const __m128 yg = _mm_mul_ps (y, gain);
            const __m128 l = _mm_mul_ps (yg, left), r = _mm_mul_ps (yg, right);
            // (l0+l2, r0+r2, l1+l3, r1+r3), then the two halves added
            const __m128 pairs = _mm_add_ps (_mm_unpacklo_ps (l, r), _mm_unpackhi_ps (l, r));
            return _mm_add_ps (pairs, _mm_movehl_ps (pairs, pairs));
        }

        // Four frames of the four lanes transposed at once: one frame of every lane per register.
        void load (int k, __m128 (&frames)[4]) const
        {
            for (int l = 0; l < 4; ++l)
                frames[l] = _mm_load_ps (lanes[l].x + k);
            _MM_TRANSPOSE4_PS (frames[0], frames[1], frames[2], frames[3]);
        }

        __m128 frame (int k) const { return _mm_setr_ps (lanes[0].x[k], lanes[1].x[k], lanes[2].x[k], lanes[3].x[k]); }

        void keep()
        {
            alignas (16) float z1s[4], z2s[4];
            _mm_store_ps (z1s, z1);
            _mm_store_ps (z2s, z2);
            for (int l = 0; l < 4; ++l)
            {
                lanes[l].z1 = z1s[l];
                lanes[l].z2 = z2s[l];
            }
        }
    };

    const auto addTo = [o] (int k, __m128 sum)
    {
        __m128 frame = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (o + k * 2)));
        frame = _mm_add_ps (frame, sum);
        _mm_store_sd (reinterpret_cast<double*> (o + k * 2), _mm_castps_pd (frame));
    };

    Bank first (lanes);
    if (banks == 1)
    {
        int k = 0;
        for (; k + 4 <= n; k += 4)
        {
            __m128 frames[4];
            first.load (k, frames);
            for (int j = 0; j < 4; ++j)
                addTo (k + j, first.step (frames[j]));
        }
        for (; k < n; ++k)
            addTo (k, first.step (first.frame (k)));
        first.keep();
        return;
    }

    Bank second (lanes + 4);
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        __m128 framesOfFirst[4], framesOfSecond[4];
        first.load (k, framesOfFirst);
        second.load (k, framesOfSecond);
        for (int j = 0; j < 4; ++j)
        {
            const __m128 a = first.step (framesOfFirst[j]), b = second.step (framesOfSecond[j]);
            addTo (k + j, a);
            addTo (k + j, b);
        }
    }
    for (; k < n; ++k)
    {
        const __m128 a = first.step (first.frame (k)), b = second.step (second.frame (k));
        addTo (k, a);
        addTo (k, b);
    }
    first.keep();
    second.keep();
}
#endif
} // namespace

void sf2::renderVoice (tsf& bank, Voice& voice, float* out, int frames)
{
    resetCacheOnRateChange (bank, voice);
    for (int done = 0; done < frames && voice.playingPreset >= 0; done += controlFrames)
        renderPeriod (bank, voice, out + done * 2, std::min (controlFrames, frames - done), nullptr);
}

void sf2::renderVoices (tsf& bank, float* out, int frames)
{
#if defined(__SSE2__)
    for (auto& voice : bank.voices)
        if (voice.playingPreset >= 0)
            resetCacheOnRateChange (bank, voice);
    Lane lanes[8];
    Voice* owners[8];
    const auto finish = [&] (int count, float* o, int n)
    {
        filterLanes (lanes, count, o, n);
        for (int l = 0; l < count; ++l)
        {
            owners[l]->filterState[0][0] = lanes[l].z1;
            owners[l]->filterState[0][1] = lanes[l].z2;
            if (owners[l]->volumeEnvelope.segment == Envelope::finished)
                owners[l]->playingPreset = -1;
        }
    };
    for (int done = 0; done < frames; done += controlFrames)
    {
        const int n = std::min (controlFrames, frames - done);
        float* o = out + done * 2;
        int count = 0;
        for (auto& voice : bank.voices)
        {
            if (voice.playingPreset < 0 || ! renderPeriod (bank, voice, o, n, &lanes[count]))
                continue;
            owners[count++] = &voice;
            if (count == 8)
            {
                finish (count, o, n);
                count = 0;
            }
        }
        if (count > 0)
            finish (count, o, n);
    }
#else
    for (auto& voice : bank.voices)
        if (voice.playingPreset >= 0)
            renderVoice (bank, voice, out, frames);
#endif
}
