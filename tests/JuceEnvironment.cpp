#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#if JUCE_MODULE_AVAILABLE_juce_events
 #include <juce_events/juce_events.h>
#endif

#include "JuceAssertions.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace
{
std::atomic<int> assertionsExpected { 0 };

// Parameter trees and hosted plug-ins expect the message system to exist; the headless
// tests have none.
#if JUCE_MODULE_AVAILABLE_juce_events
struct JuceEnvironment : testing::Environment
{
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

[[maybe_unused]] auto* const environment = testing::AddGlobalTestEnvironment (new JuceEnvironment);
#endif

// In a tree built with JUCE_LOG_ASSERTIONS (the sanitizer tree), every jassert that fails
// reaches JUCE's logger: it fails the running test, or, outside any test (while the process
// starts or ends), ends the process with an error.
struct AssertionsFailTests : juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        std::fprintf (stderr, "%s\n", message.toRawUTF8());
        if (! message.startsWith ("JUCE Assertion failure") || assertionsExpected.load() > 0)
            return;
        if (testing::UnitTest::GetInstance()->current_test_info() != nullptr)
        {
            ADD_FAILURE() << message;
            return;
        }
        std::fflush (stderr);
        std::_Exit (3);
    }
};

// Never destroyed: assertions may fire while the process's statics are torn down.
[[maybe_unused]] const bool assertionLoggerInstalled = []
{
    juce::Logger::setCurrentLogger (new AssertionsFailTests());
    return true;
}();
} // namespace

test::ExpectJuceAssertions::ExpectJuceAssertions() { ++assertionsExpected; }
test::ExpectJuceAssertions::~ExpectJuceAssertions() { --assertionsExpected; }
