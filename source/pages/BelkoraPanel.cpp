#include "BelkoraPanel.h"

#include "Plugin.h"

BelkoraPanel::BelkoraPanel (Synth& s) : synth (s) {}
