#pragma once

#include <juce_core/juce_core.h>

#include "core/PreviewLayer.h"
#include "presets/StoredSound.h"

// The browser's side of the preview layer: turns a stored sound into the layer settings the
// instrument's preview layer plays, and picks the phrase for the sound's category.
class PresetAudition
{
public:
    using Phrase = PreviewLayer::Phrase;
    // A chord for sounds that hold harmony, a low line for basses, a tune for everything else.
    static Phrase phraseFor (const juce::String& browserCategory);

    explicit PresetAudition (PreviewLayer& layer) : layer (layer), duringPlayback (layer.duringPlayback) {}

    // Message thread. `program`: the sound's index, so the layer resets as for a new sound;
    // `octave`: the instrument's octave switch. A phrase playing is replaced.
    void start (const StoredSound& sound, int program, Phrase phrase, float octave);
    void stop() { layer.stop(); }
    bool isPlaying() const { return layer.isPlaying(); }

private:
    PreviewLayer& layer;

public:
    // While the host plays, the preview stays silent unless this is set.
    std::atomic<bool>& duringPlayback;
};
