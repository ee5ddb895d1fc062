#include "core/SoundLayer.h"

#include "core/LayerExpression.h"

#include "engine/SoundFont.h"
#include "engine/Voice.h"

#include <algorithm>

namespace
{
bool keyInBankRange (int note, float octaveValue)
{
    const int key = note + 12 * (int) octaveValue;
    return key >= 0 && key <= 127;
}
} // namespace

int SoundLayer::activeVoiceCount() const
{
    int count = 0;
    for (int i = 0; i < synthesiser.getNumVoices(); ++i)
        if (synthesiser.getVoice (i)->isVoiceActive())
            ++count;
    return count;
}

void SoundLayer::voiceEvent (const juce::MidiMessage& message, int playMode, bool toBank)
{
    const auto passOn = [this, toBank] (const juce::MidiMessage& m)
    {
        if (toBank)
            pianoEvent (m);
        else
            synthesiser.handleMidiEvent (m);
    };

    const int c = juce::jlimit (0, 15, message.getChannel() - 1);

    if (expression->take (message))
        return;
    // A key the tuning leaves out plays nothing, in any mode; its note-off finds nothing to stop.
    if (message.isNoteOn() && ! voiceContext.tuning.mapped[(size_t) message.getNoteNumber()])
        return;
    // Under MPE the sustain pedal arrives on the master channel and holds the whole zone.
    const bool pedal = message.isSustainPedalOn() || message.isSustainPedalOff();
    if (const int members = pedal && expression->active() ? expression->zoneMembers (c) : 0; members > 0)
    {
        const int first = c == 0 ? 1 : 15 - members;
        const int value = message.getControllerValue();
        for (int m = first; m < first + members; ++m)
            voiceEvent (juce::MidiMessage::controllerEvent (m + 1, 64, value), playMode, toBank);
    }

    if (playMode == PlayMode::poly)
    {
        if (message.isNoteOn())
        {
            if (toBank && ! keyInBankRange (message.getNoteNumber(), settings.play.octave))
                return;
            trimPolyphony (toBank, (int) settings.play.polyphony - 1);
        }
        passOn (message);
        return;
    }

    if (message.isAllSoundOff() || message.isAllNotesOff())
    {
        resetVoiceModes();
        return;
    }

    if (message.isNoteOn())
    {
        if (toBank && ! keyInBankRange (message.getNoteNumber(), settings.play.octave))
            return;
        const int note = message.getNoteNumber();
        int kept = 0;
        for (int i = 0; i < heldCount; ++i)
            if (! (heldNotes[(size_t) i].note == note && heldNotes[(size_t) i].channel == c))
                heldNotes[(size_t) kept++] = heldNotes[(size_t) i];
        heldCount = kept;
        if (heldCount < heldCapacity)
            heldNotes[(size_t) heldCount++] = { note, c, message.getFloatVelocity(), true };

        if (playMode == PlayMode::mono)
            monoNote = -1;
        else if (soundingNotes (toBank) == 0)
            monoNote = -1;
        targetMono (playMode, toBank);
        return;
    }

    if (message.isNoteOff())
    {
        const int note = message.getNoteNumber();
        int kept = 0;
        for (int i = 0; i < heldCount; ++i)
        {
            auto entry = heldNotes[(size_t) i];
            if (entry.note == note && entry.channel == c)
            {
                if (! sustainDown[c])
                    continue;
                entry.held = false;
            }
            heldNotes[(size_t) kept++] = entry;
        }
        heldCount = kept;
        targetMono (playMode, toBank);
        return;
    }

    if (message.isController() && (message.getControllerNumber() == 64 || message.getControllerNumber() == 121))
    {
        if (message.getControllerNumber() == 64 && message.getControllerValue() > 63)
        {
            sustainDown[c] = true;
        }
        else
        {
            sustainDown[c] = false;
            int kept = 0;
            for (int i = 0; i < heldCount; ++i)
                if (heldNotes[(size_t) i].channel != c || heldNotes[(size_t) i].held)
                    heldNotes[(size_t) kept++] = heldNotes[(size_t) i];
            heldCount = kept;
        }
        targetMono (playMode, toBank);
        if (message.getControllerNumber() == 64)
            return;
    }

    if (message.getChannel() > 1)
    {
        auto moved = message;
        moved.setChannel (1);
        passOn (moved);
        return;
    }
    passOn (message);
}

void SoundLayer::targetMono (int playMode, bool toBank)
{
    const auto send = [this, toBank] (const juce::MidiMessage& m)
    {
        if (toBank)
            pianoEvent (m);
        else
            synthesiser.handleMidiEvent (m);
    };

    if (heldCount == 0)
    {
        if (monoActive)
            send (juce::MidiMessage::noteOff (1, glideBaseNote));
        monoActive = false;
        monoNote = monoChannel = -1;
        return;
    }

    const auto top = heldNotes[(size_t) heldCount - 1];
    if (top.note == monoNote && top.channel == monoChannel)
        return;

    const bool continuing = playMode == PlayMode::legato && monoActive && soundingNotes (toBank) != 0;
    const bool glide = monoStarted && (playMode == PlayMode::mono || continuing);

    // Glide runs between the keys' tuned pitches, in semitones.
    const double topPitch = voiceContext.tuning.pitch[(size_t) top.note];
    glideSteps = (int) std::floor (juce::jmax (1.0, sampleRate) * settings.play.portamento * 0.001);
    glideRemaining = 0;
    if (! glide)
        glideCurrent = topPitch;
    glideTarget = glideCurrent;

    if (! juce::approximatelyEqual (glideCurrent, topPitch))
    {
        if (glideSteps < 1)
        {
            glideCurrent = glideTarget = topPitch;
        }
        else
        {
            glideTarget = topPitch;
            glideRemaining = glideSteps;
            glideIncrement = (topPitch - glideCurrent) / glideSteps;
        }
    }

    if (! continuing)
    {
        silenceAllVoices();
        glideBaseNote = top.note;
        send (juce::MidiMessage::noteOn (1, top.note, top.velocity));
    }

    monoNote = top.note;
    monoChannel = top.channel;
    voiceContext.expressionChannel = top.channel; // the newest note's expression drives the voice
    monoActive = monoStarted = true;
}

void SoundLayer::trimPolyphony (bool toBank, int limit)
{
    if (toBank)
    {
        auto* bank = blockBank();
        if (bank == nullptr)
            return;
        // Each pass stops a newer note than the last one, so a player that keeps a stopped
        // voice playing cannot hold the audio thread here.
        bool stoppedAny = false;
        unsigned lastStopped = 0;
        while (soundingNotes (true) > limit)
        {
            bool found = false;
            unsigned oldest = 0;
            for (int v = 0; v < tsf_voice_count (bank); ++v)
            {
                if (! tsf_voice_playing (bank, v))
                    continue;
                const unsigned index = tsf_voice_play_index (bank, v);
                if (stoppedAny && index <= lastStopped)
                    continue;
                if (! found || index < oldest)
                    oldest = index;
                found = true;
            }
            if (! found)
                return;
            for (int v = 0; v < tsf_voice_count (bank); ++v)
                if (tsf_voice_playing (bank, v) && tsf_voice_play_index (bank, v) == oldest)
                    tsf_voice_stop (bank, v);
            stoppedAny = true;
            lastStopped = oldest;
        }
        return;
    }

    while (activeVoiceCount() > limit)
    {
        Voice* oldest = nullptr;
        for (int i = 0; i < synthesiser.getNumVoices(); ++i)
        {
            auto* voice = static_cast<Voice*> (synthesiser.getVoice (i));
            if (voice->isVoiceActive() && (oldest == nullptr || voice->noteStartStamp < oldest->noteStartStamp))
                oldest = voice;
        }
        if (oldest == nullptr)
            return;
        oldest->stopNote (0.0f, false);
    }
}

void SoundLayer::silenceAllVoices()
{
    synthesiser.allNotesOff (0, false);
    for (auto* bank : banks)
        if (bank != nullptr)
            tsf_reset (bank);
    for (auto& channel : noteMap)
        std::fill (std::begin (channel), std::end (channel), -1);
}

void SoundLayer::resetVoiceModes()
{
    silenceAllVoices();

    std::fill (std::begin (sustainDown), std::end (sustainDown), false);
    voiceContext.glideOffset = voiceContext.glideSlope = 0.0;
    voiceContext.expressionChannel = -1;
    heldCount = 0;
    monoActive = monoStarted = false;
    monoNote = monoChannel = -1;
    glideRemaining = 0;
    glideCurrent = glideTarget = 60.0;

    for (int channel = 1; channel <= 16; ++channel)
    {
        synthesiser.handleMidiEvent (juce::MidiMessage::controllerEvent (channel, 64, 0));
        for (auto* bank : banks)
            if (bank != nullptr)
                tsf_channel_set_sustain (bank, channel - 1, 0);
    }
}

int SoundLayer::soundingNotes (bool toBank)
{
    if (! toBank)
        return activeVoiceCount();

    auto* bank = blockBank();
    if (bank == nullptr)
        return 0;
    unsigned seen[bankVoiceLimit];
    int count = 0;
    for (int v = 0; v < tsf_voice_count (bank) && count < bankVoiceLimit; ++v)
    {
        if (! tsf_voice_playing (bank, v))
            continue;
        const unsigned index = tsf_voice_play_index (bank, v);
        if (std::find (seen, seen + count, index) == seen + count)
            seen[count++] = index;
    }
    return count;
}
