#include "SynthEditPanel.h"

#include "Plugin.h"

SynthEditPanel::SynthEditPanel (Synth& s, std::function<void()> onSave) : synth (s), savePreset (std::move (onSave)) {}
