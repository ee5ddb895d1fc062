#include "core/Tuning.h"

#include <charconv>
#include <cmath>

namespace
{
constexpr double lowestFrequency = 0.5, highestFrequency = 100000.0;

juce::String shortest (double value)
{
    char text[32];
    const auto written = std::to_chars (text, text + sizeof (text), value);
    return juce::String (text, (size_t) (written.ptr - text));
}

int floorDivide (int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Cents of any degree above (or below) the tonic: the scale repeats at its period, its last
// pitch, so degree d is pitch d mod n raised by floor(d / n) periods. A scale of no pitches is
// the 1/1 alone.
double degreeCents (const ScalaScale& scale, int degree)
{
    const int notes = (int) scale.cents.size();
    if (notes == 0)
        return 0.0;
    const int periods = floorDivide (degree, notes);
    const int step = degree - periods * notes;
    return periods * scale.cents.back() + (step == 0 ? 0.0 : scale.cents[(size_t) step - 1]);
}

// The key's pitch in cents above the middle key's degree 0; false when the key plays nothing.
bool keyCents (const ScalaScale& scale, const KeyboardMapping& mapping, int key, double& cents)
{
    const int steps = key - mapping.middleKey;
    if (mapping.size == 0)
    {
        cents = degreeCents (scale, steps);
        return true;
    }
    const int repeats = floorDivide (steps, mapping.size);
    const int degree = mapping.degrees[(size_t) (steps - repeats * mapping.size)];
    if (degree == KeyboardMapping::unmapped)
        return false;
    const int octaveDegree = mapping.octaveDegree == 0 ? (int) scale.cents.size() : mapping.octaveDegree;
    cents = repeats * degreeCents (scale, octaveDegree) + degreeCents (scale, degree);
    return true;
}
} // namespace

bool buildTuning (const ScalaScale& scale, const KeyboardMapping& mapping, TuningTable& out, juce::String& error)
{
    const int scaleSize = (int) scale.cents.size();
    // Where the formal octave lies past the scale, no reading of the file is the intended one.
    if (mapping.octaveDegree > scaleSize)
    {
        error = "Line " + juce::String (mapping.octaveDegreeLine) + " of the mapping: the formal octave is degree "
              + juce::String (mapping.octaveDegree) + ", but the scale has only " + juce::String (scaleSize)
              + (scaleSize == 1 ? " note" : " notes");
        return false;
    }

    double referenceCents = 0.0;
    if (! keyCents (scale, mapping, mapping.referenceKey, referenceCents))
    {
        error = "The mapping leaves its reference key " + juce::String (mapping.referenceKey) + " unmapped";
        return false;
    }

    TuningTable table;
    int laidOut = 0, playable = 0;
    for (int key = 0; key < TuningTable::keys; ++key)
    {
        double cents = 0.0;
        const bool inRange = key >= mapping.firstKey && key <= mapping.lastKey;
        if (! inRange || ! keyCents (scale, mapping, key, cents))
        {
            table.unmap (key);
            continue;
        }
        ++laidOut;
        const double frequency = mapping.referenceFrequency * std::pow (2.0, (cents - referenceCents) / 1200.0);
        if (! (frequency >= lowestFrequency && frequency <= highestFrequency))
        {
            table.unmap (key);
            continue;
        }
        ++playable;
        table.pitch[(size_t) key] = 69.0 + 12.0 * std::log2 (frequency / 440.0);
        table.frequency[(size_t) key] = frequency;
    }

    // A tuning that silences the instrument is a mistake in the file, not a choice.
    if (laidOut == 0)
    {
        error = "The mapping leaves every key from " + juce::String (mapping.firstKey) + " to " + juce::String (mapping.lastKey)
              + " unmapped";
        return false;
    }
    if (playable == 0)
    {
        error = (mapping.referenceFrequencyLine > 0 ? "Line " + juce::String (mapping.referenceFrequencyLine) + " of the mapping: w"
                                                     : juce::String ("W"))
              + "ith key " + juce::String (mapping.referenceKey) + " at " + shortest (mapping.referenceFrequency)
              + " Hz, every key falls outside what can sound (0.5 Hz to 100 kHz)";
        return false;
    }
    out = table;
    return true;
}

namespace
{
// Three bytes of MIDI Tuning Standard frequency: the equal-tempered semitone below, then the
// fraction above it in 14 bits. 7F 7F 7F means "leave this key alone".
bool applyFrequencyData (TuningTable& table, int key, const juce::uint8* d)
{
    if (d[0] == 0x7f && d[1] == 0x7f && d[2] == 0x7f)
        return false;
    const double semitones = (d[0] & 0x7f) + (((d[1] & 0x7f) << 7) | (d[2] & 0x7f)) / 16384.0;
    table.setKey (key, semitones);
    return true;
}

bool dataBytes (const juce::uint8* data, int size)
{
    for (int i = 0; i < size; ++i)
        if (data[i] > 0x7f)
            return false;
    return true;
}
} // namespace

bool applyTuningMessage (const juce::uint8* data, int size, TuningTable& table, std::array<bool, TuningTable::keys>* retunedNow)
{
    if (data == nullptr || size < 5)
        return false;
    const bool realTime = data[0] == 0x7f, nonRealTime = data[0] == 0x7e;
    if ((! realTime && ! nonRealTime) || data[2] != 0x08 || ! dataBytes (data, size))
        return false;
    const int subId = data[3];

    // Bulk tuning dump: 7E dev 08 01 program, a 16-character name, 128 x 3 bytes, checksum.
    if (nonRealTime && subId == 0x01)
    {
        constexpr int dumpSize = 4 + 1 + 16 + 128 * 3 + 1;
        if (size != dumpSize)
            return false;
        int checksum = 0;
        for (int i = 0; i < dumpSize - 1; ++i)
            checksum ^= data[i];
        if ((checksum & 0x7f) != data[dumpSize - 1])
            return false;
        for (int key = 0; key < TuningTable::keys; ++key)
            applyFrequencyData (table, key, data + 21 + key * 3);
        return true;
    }

    // Single-note tuning change: 7F dev 08 02 program count, or (with a bank) 7F/7E dev 08 07
    // bank program count; then count x (key, three bytes).
    int countAt;
    if (realTime && subId == 0x02)
        countAt = 5;
    else if (subId == 0x07)
        countAt = 6;
    else
        return false;
    if (size <= countAt)
        return false;
    const int count = data[countAt];
    const int entries = countAt + 1;
    if (count == 0 || size != entries + count * 4)
        return false;
    for (int i = 0; i < count; ++i)
    {
        const auto* entry = data + entries + i * 4;
        if (applyFrequencyData (table, entry[0], entry + 1) && realTime && retunedNow != nullptr)
            (*retunedNow)[(size_t) entry[0]] = true;
    }
    return true;
}
