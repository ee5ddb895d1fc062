#include "StagePanel.h"

#include "Plugin.h"

StagePanel::StagePanel (Synth& s) : synth (s) {}
