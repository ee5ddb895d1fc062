#include "ArpPanel.h"

#include "Plugin.h"

ArpPanel::ArpPanel (Synth& s) : synth (s) {}
