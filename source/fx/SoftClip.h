#pragma once

// The instrument's last stage: samples[n] = tanh (samples[n] * gains[n]) in place, several
// samples at a time. Returns the largest magnitude it wrote. Agrees with std::tanh to a few
// units in the last place.
float softClip (float* samples, const float* gains, int numSamples);
