#include "QuilvoShaper.h"

#include "ChainTools.h"

#include <algorithm>
#include <cmath>

void QuilvoShaper::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    // The preset table is built on first use; that must not be the first audio block.
    quilvoShapePresets();
    timeLine.setSize (2, (int) (0.3 * sampleRate) + 8);
    timeLine.clear();
    phase = 0.0;
    writeIndex = 0;
    lastPreset = -1;
    curveValue = 0.5f;
    filterState[0] = filterState[1] = 0.0f;
    const double smoothing = 1.0 - std::exp (-1.0 / (0.002 * sampleRate));
    // Samples after which an old value weighs less than 1e-6 in the smoother.
    const int memory = std::max (1, (int) std::ceil (std::log (1.0e-6) / std::log (1.0 - smoothing)));
    offPositions.assign ((size_t) memory, 0.0);
    offCurves.assign ((size_t) memory, 0);
    offEnd = offCount = 0;
}

void QuilvoShaper::reset()
{
    timeLine.clear();
    filterState[0] = filterState[1] = 0.0f;
    lastPreset = -1;
    offEnd = offCount = 0;
}

// The smoother over the samples kept while off, as if it had run: from the value it held when
// the shaper went off, or, past its memory, from the curve at the oldest kept sample.
void QuilvoShaper::catchUpCurve (float smoothing)
{
    const int size = (int) offPositions.size();
    if (size == 0 || offCount == 0)
        return;
    int index = (offEnd - offCount + size) % size;
    float value = curveValue;
    for (int k = 0; k < offCount; ++k)
    {
        const float target = quilvoCurve (offPositions[(size_t) index], offCurves[(size_t) index]);
        value = k == 0 && offCount == size ? target : value + (target - value) * smoothing;
        index = index + 1 == size ? 0 : index + 1;
    }
    curveValue = value;
    offCount = 0;
}

double QuilvoShaper::cycleBeats (int preset, float speed)
{
    const auto& presets = quilvoShapePresets();
    const auto& p = presets[(size_t) juce::jlimit (0, (int) presets.size() - 1, preset)];
    return p.beats / juce::jlimit (0.25, 4.0, (double) speed);
}

void QuilvoShaper::processWith (juce::AudioBuffer<float>& buffer, const Settings& settings, double bpm, double ppqPosition)
{
    const int numSamples = buffer.getNumSamples();
    const int lineLength = timeLine.getNumSamples();
    if (buffer.getNumChannels() < 2 || lineLength < 4)
        return;

    const auto& presets = quilvoShapePresets();
    const int presetIndex = juce::jlimit (0, (int) presets.size() - 1, settings.preset);
    const auto& p = presets[(size_t) presetIndex];
    const double cycle = cycleBeats (presetIndex, settings.speed);
    const double tempo = std::isfinite (bpm) ? juce::jlimit (20.0, 300.0, bpm) : 120.0;
    const double increment = tempo / (60.0 * sampleRate * cycle);

    // Lock to the song position while the host plays, so the shape stays on the beat.
    if (ppqPosition >= 0.0 && std::isfinite (ppqPosition))
    {
        const double cycles = ppqPosition / cycle;
        phase = cycles - std::floor (cycles);
    }

    if (presetIndex != lastPreset)
    {
        curveValue = quilvoCurve (phase + p.phaseOffset, p.curve);
        lastPreset = presetIndex;
        offCount = 0;
    }

    const float volume = p.volumeDepth * settings.volume;
    const float filter = p.filterDepth * settings.filter;
    const float pan = p.panDepth * settings.pan;
    const float width = p.widthDepth * settings.width;
    const float drive = p.driveDepth * settings.drive;
    const float time = p.timeDepth * settings.time;
    const float mix = settings.mix;
    const auto smoothing = (float) (1.0 - std::exp (-1.0 / (0.002 * sampleRate)));
    const double twoPiOverRate = juce::MathConstants<double>::twoPi / sampleRate;
    const double maxCutoff = 0.44 * sampleRate;
    // Low-pass coefficient with the cutoff `octaves` times six octaves below 18 kHz.
    const auto coefficientAt = [&] (double octaves)
    {
        const double cutoff = juce::jmin (18000.0 * std::exp2 (-6.0 * octaves), maxCutoff);
        return (float) (1.0 - std::exp (-cutoff * twoPiOverRate));
    };
    const float openCoefficient = coefficientAt (0.0);

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    float* lineL = timeLine.getWritePointer (0);
    float* lineR = timeLine.getWritePointer (1);

    if (! settings.on)
    {
        // Off, the common case: the line and the phase keep running, so switching on stays in
        // time; the curve's smoother catches up when it is switched on (catchUpCurve).
        int index = writeIndex;
        for (int done = 0; done < numSamples;)
        {
            const int run = std::min (numSamples - done, lineLength - index);
            std::copy (left + done, left + done + run, lineL + index);
            std::copy (right + done, right + done + run, lineR + index);
            done += run;
            index = (index + run) % lineLength;
        }
        const int size = (int) offPositions.size();
        const auto curve = (std::uint8_t) juce::jlimit (0, 255, p.curve);
        double position = phase;
        for (int i = 0; i < numSamples; ++i)
        {
            if (size > 0)
            {
                offPositions[(size_t) offEnd] = position + p.phaseOffset;
                offCurves[(size_t) offEnd] = curve;
                offEnd = offEnd + 1 == size ? 0 : offEnd + 1;
            }
            position += increment;
            if (position >= 1.0 || position < 0.0)
                position -= std::floor (position);
        }
        offCount = std::min (offCount + numSamples, size);
        phase = position;
        writeIndex = index;
        return;
    }
    catchUpCurve (smoothing);

    for (int i = 0; i < numSamples; ++i)
    {
        const float in[2] = { left[i], right[i] };
        lineL[writeIndex] = in[0];
        lineR[writeIndex] = in[1];

        curveValue += (quilvoCurve (phase + p.phaseOffset, p.curve) - curveValue) * smoothing;
        const float s = curveValue;

        if (settings.on)
        {
            float x[2] = { in[0], in[1] };
            const auto filterCoefficient = filter > 0.0f ? coefficientAt (filter * (1.0 - s)) : openCoefficient;
            const float gain = 1.0f + 12.0f * drive * s;
            const float driveNorm = 1.0f / std::sqrt (gain);

            for (int c = 0; c < 2; ++c)
            {
                if (time > 0.00001f)
                {
                    const float delayed = chain::read (timeLine, c, writeIndex, (0.06 * time * s + 0.002) * sampleRate);
                    x[c] += (delayed - x[c]) * time;
                }
                filterState[c] += (x[c] - filterState[c]) * filterCoefficient;
                x[c] += (filterState[c] - x[c]) * filter;
                if (drive > 0.0f)
                    x[c] = std::tanh (gain * x[c]) * driveNorm;
                x[c] *= 1.0f - (1.0f - s) * volume;
            }

            const float mid = 0.5f * (x[0] + x[1]);
            const float side = 0.5f * (x[0] - x[1]) * (1.0f + width * (2.0f * s - 1.0f));
            const float panValue = (2.0f * s - 1.0f) * pan;
            const float outL = (1.0f - juce::jmax (panValue, 0.0f)) * (mid + side);
            const float outR = (1.0f + juce::jmin (panValue, 0.0f)) * (mid - side);
            left[i] = in[0] + (outL - in[0]) * mix;
            right[i] = in[1] + (outR - in[1]) * mix;
        }

        phase += increment;
        if (phase >= 1.0 || phase < 0.0) // floor is 0 otherwise; skips the library call
            phase -= std::floor (phase);
        if (++writeIndex >= lineLength)
            writeIndex = 0;
    }
}
