#include <gtest/gtest.h>

#include "fx/ChainSettings.h"
#include "fx/MasterChain.h"

#include <cmath>

// The chain is used before prepare() only by a host that breaks the contract; nothing is
// sized then, so it may not run its stages, but what leaves it must still be bounded.
TEST (MasterChain, BeforePreparingOnlyTheGainAndClipRun)
{
    MasterChain chain;
    ChainSettings settings;
    settings.pre.driveOn = settings.pre.colourOn = true;
    settings.shaper.on = settings.ambient.on = true;
    settings.gain = 0.5f;

    juce::AudioBuffer<float> buffer (2, 300);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, (i % 2 == 0 ? 4.0f : -4.0f) * (c == 0 ? 1.0f : 0.25f));

    chain.process (buffer, settings);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float in = (i % 2 == 0 ? 4.0f : -4.0f) * (c == 0 ? 1.0f : 0.25f);
            ASSERT_NEAR (buffer.getSample (c, i), std::tanh (0.5f * in), 1.0e-6f) << c << " " << i;
        }
    EXPECT_NEAR (chain.lastPeak(), std::tanh (2.0f), 1.0e-6f);
}
