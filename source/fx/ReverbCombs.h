#pragma once

#include <cstdint>
#include <vector>

// The reverb's sixteen damped combs (eight per side), run side by side in SIMD lanes. They
// share one ring whose row p holds what every comb wrote at position p, so a sample's writes
// are one row and its reads one gather (comb k reads the row written sizes[k] samples ago).
// Each value takes the float operations juce::Reverb's comb filter gives it.
struct ReverbCombs
{
    static constexpr int count = 16; // left side's eight, then the right side's

    void prepare (const int* combSizes); // allocates: call while preparing
    void reset();

    // `length` samples of one input; writes each side's sum of its combs' outputs, added in comb
    // order from zero as the library does.
    void run (const float* input, const float* damp, const float* feedback, float* wetLeft, float* wetRight, int length) noexcept;

    std::vector<float> ring;
    int mask = 0;     // rows - 1; rows is a power of two above every size
    int position = 0; // the row written next
    alignas (64) std::int32_t sizes[count] {};
    alignas (64) float last[count] {}; // the damping filters
};
