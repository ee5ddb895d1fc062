#include "GuitarPanel.h"

#include "Plugin.h"

GuitarPanel::GuitarPanel (Synth& s) : synth (s) {}
