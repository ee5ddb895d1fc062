#pragma once

namespace test
{
// While one is alive, JUCE assertion failures are counted instead of failing the running test:
// for tests that feed code deliberately odd input it asserts on during development.
class ExpectJuceAssertions
{
public:
    ExpectJuceAssertions();
    ~ExpectJuceAssertions();
    ExpectJuceAssertions (const ExpectJuceAssertions&) = delete;
    ExpectJuceAssertions& operator= (const ExpectJuceAssertions&) = delete;
};
} // namespace test
