#include "LayerPanel.h"

#include "Plugin.h"

LayerPanel::LayerPanel (Synth& s) : synth (s) {}
