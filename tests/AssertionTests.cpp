#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

// Where JUCE's assertions are live (the sanitizer tree), a failing jassert fails the test that
// runs it: the other tests' silence then means no assertion fired.
TEST (Assertions, AFailingJassertFailsTheRunningTest)
{
#if JUCE_LOG_ASSERTIONS || JUCE_DEBUG
    EXPECT_NONFATAL_FAILURE ({ jassertfalse; }, "JUCE Assertion failure");
    EXPECT_NONFATAL_FAILURE (
        {
            const int misspelt = -1;
            jassert (misspelt >= 0);
        },
        "JUCE Assertion failure");
#else
    GTEST_SKIP() << "assertions are compiled out in this tree";
#endif
}
