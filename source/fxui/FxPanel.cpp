#include "FxPanel.h"

#include "Plugin.h"

FxPanel::FxPanel (Synth& s) : synth (s) {}
