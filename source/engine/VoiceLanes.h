#pragma once

class Voice;

// Renders voices several at once: each SIMD lane holds one voice, so the per-sample work of one
// voice (its four sub-oscillators, its filters and envelope) runs beside the others instead of
// waiting on its own arithmetic. All voices belong to the same InstrumentProcessor and returned `group` from
// Voice::laneGroup() for this call. The processor's widest instruction set is chosen at run
// time; every lane computes exactly what a lone voice would.
void renderVoiceLanes (Voice* const* voices, int count, int group, float* left, float* right, int numSamples);

// How many voices one group holds on this processor (2, 4 or 8).
int voiceLaneCount();
