#include "InstrumentPlayer.h"

#include "core/ParameterRanges.h"
#include "presets/FactorySounds.h"
#include "presets/LibraryFile.h"
#include "presets/PresetMetadata.h"
#include "presets/SoundValues.h"

#include <cmath>

namespace tools
{
namespace
{
const std::vector<LayerSound>& layerSounds()
{
    static const std::vector<LayerSound> sounds = []
    {
        std::vector<LayerSound> table ((size_t) factorySoundCount);
        for (int i = 0; i < factorySoundCount; ++i)
        {
            const auto sound = factorySound (i);
            for (size_t p = 0; p < soundParams.size(); ++p)
                table[(size_t) i].parameters[p] = sound.parameters[p];
            table[(size_t) i].sampleProgram = (float) sound.sampleProgram;
        }
        return table;
    }();
    return sounds;
}
} // namespace

InstrumentPlayer::InstrumentPlayer (bool firstSound)
{
    for (int s = 0; s < ValueTable::slotCount; ++s)
        values.set (s, ParameterRanges::initial (s));
    instrument.setLayerSounds (layerSounds().data(), (int) layerSounds().size());
    if (firstSound)
        chooseProgram (0);
    BankLibrary::subscribe (*this);
}

InstrumentPlayer::~InstrumentPlayer()
{
    BankLibrary::unsubscribe (*this);
}

int InstrumentPlayer::programCount() const
{
    const juce::ScopedLock lock (libraryLock);
    return factorySoundCount + (int) library.size();
}

StoredSound InstrumentPlayer::sound (int index) const
{
    {
        const juce::ScopedLock lock (libraryLock);
        if (index >= factorySoundCount && ! library.empty())
            return library[(size_t) juce::jmin (index - factorySoundCount, (int) library.size() - 1)];
    }
    return factorySound (index);
}

juce::String InstrumentPlayer::programName (int index) const { return KavelPresetMetadata::cleanName (sound (index).name); }
juce::String InstrumentPlayer::category (int index) const { return sound (index).category; }

void InstrumentPlayer::chooseProgram (int index)
{
    program = juce::jlimit (0, programCount() - 1, index);
    writeSoundValues (sound (program), values);
}

bool InstrumentPlayer::setParameter (const juce::String& id, float rawValue, juce::String& error)
{
    const int s = ValueTable::slotOf (id);
    if (s < 0)
    {
        error = "unknown parameter id '" + id + "'";
        return false;
    }
    // A host would clamp; on the command line an out-of-range value is almost certainly a typo.
    const auto& range = ParameterRanges::range (s);
    if (! std::isfinite (rawValue) || rawValue < range.start || rawValue > range.end)
    {
        error = "value " + juce::String (rawValue) + " for '" + id + "' is outside its range " + juce::String (range.start) + " to "
              + juce::String (range.end);
        return false;
    }
    values.set (s, ParameterRanges::held (s, ParameterRanges::normalise (s, rawValue)));
    return true;
}

float InstrumentPlayer::value (const juce::String& id) const
{
    const int s = ValueTable::slotOf (id);
    return s >= 0 ? values.value (s) : 0.0f;
}

bool InstrumentPlayer::addLibrary (const juce::File& file, juce::String& message)
{
    return importSolvaneLibrary (UserLibrary { libraryLock, library, libraryRevision, &factorySound }, file, message, false);
}

bool InstrumentPlayer::exportLibrary (const juce::File& file, bool currentSoundOnly, juce::String& message)
{
    std::vector<StoredSound> sounds;
    if (currentSoundOnly)
    {
        auto current = soundFromValues (sound (program), values);
        current.name = file.getFileNameWithoutExtension().substring (0, 80);
        current.category = "User Sounds";
        sounds.push_back (std::move (current));
    }
    else
    {
        for (int i = 0; i < factorySoundCount; ++i)
            sounds.push_back (factorySound (i));
        const juce::ScopedLock lock (libraryLock);
        sounds.insert (sounds.end(), library.begin(), library.end());
    }
    return writeSolvaneLibrary (file, sounds, currentSoundOnly, message);
}

InstrumentValues InstrumentPlayer::currentValues() const
{
    InstrumentValues settings;
    values.copyTo (settings);
    settings.program = program;
    return settings;
}

void InstrumentPlayer::prepare (double sampleRate, int blockSize)
{
    values.copyAll (blockValues, blockValuesCopied);
    blockValues.program = program;
    instrument.prepare (sampleRate, blockSize, blockValues);
}

void InstrumentPlayer::programChanges (const juce::MidiBuffer& midi)
{
    for (const auto metadata : midi)
    {
        if (metadata.numBytes < 2)
            continue;
        const int status = metadata.data[0] & 0xf0, channel = metadata.data[0] & 0x0f;
        if (status == 0xb0 && metadata.numBytes >= 3)
        {
            // Bank select: the MSB counts banks of 128 sounds; any LSB but 0 is past the list.
            if (metadata.data[1] == 0)
                bankMsb[channel] = metadata.data[2] & 0x7f;
            else if (metadata.data[1] == 32)
                bankLsb[channel] = metadata.data[2] & 0x7f;
        }
        else if (status == 0xc0 && bankLsb[channel] == 0)
        {
            const int index = bankMsb[channel] * 128 + (metadata.data[1] & 0x7f);
            if (index < programCount())
            {
                program = index;
                writeSoundValues (sound (index), values);
            }
        }
    }
}

void InstrumentPlayer::process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi)
{
    // A program change counts from the start of its block, as in the plug-in.
    programChanges (midi);
    values.copyChanges (blockValues, blockValuesCopied);
    blockValues.program = program;
    instrument.process (buffer, midi, blockValues, host);
}
} // namespace tools
