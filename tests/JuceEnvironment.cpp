#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Parameter trees and hosted plug-ins expect the message system to exist.
namespace
{
struct JuceEnvironment : testing::Environment
{
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

[[maybe_unused]] auto* const environment = testing::AddGlobalTestEnvironment (new JuceEnvironment);
} // namespace
