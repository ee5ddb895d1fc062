#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <set>

// Runs the standalone app on the current X display (scripts/with-display.sh provides a
// virtual one) and looks at the real window through a screen dump.
namespace
{
juce::uint32 bigEndian (const juce::MemoryBlock& data, size_t offset)
{
    auto* b = static_cast<const juce::uint8*> (data.getData()) + offset;
    return (juce::uint32 (b[0]) << 24) | (juce::uint32 (b[1]) << 16) | (juce::uint32 (b[2]) << 8) | juce::uint32 (b[3]);
}

// Counts the pixels of an X window dump (xwd format, 24/32-bit TrueColor) that have colour
// `rgb`, and the number of distinct colours. False when the dump cannot be read.
bool countColours (const juce::MemoryBlock& dump, juce::uint32 rgb, int& matches, int& distinct)
{
    if (dump.getSize() < 100)
        return false;
    const auto headerSize = bigEndian (dump, 0), width = bigEndian (dump, 16), height = bigEndian (dump, 20);
    const auto byteOrder = bigEndian (dump, 28), bitsPerPixel = bigEndian (dump, 44), bytesPerLine = bigEndian (dump, 48);
    const auto redMask = bigEndian (dump, 56), greenMask = bigEndian (dump, 60), blueMask = bigEndian (dump, 64);
    const auto colours = bigEndian (dump, 76);
    const size_t pixels = headerSize + 12u * colours;
    // xwd may announce 24 bits per pixel yet store each pixel in 4 bytes; the line length tells.
    const juce::uint32 bytesPerPixel = width > 0 ? bytesPerLine / width : 0;
    if (bitsPerPixel < 24 || (bytesPerPixel != 3 && bytesPerPixel != 4) || pixels + (size_t) bytesPerLine * height > dump.getSize())
        return false;

    auto channel = [] (juce::uint32 value, juce::uint32 mask)
    {
        if (mask == 0)
            return 0u;
        while ((mask & 1u) == 0)
        {
            mask >>= 1;
            value >>= 1;
        }
        return value & mask;
    };
    std::set<juce::uint32> seen;
    matches = 0;
    auto* base = static_cast<const juce::uint8*> (dump.getData()) + pixels;
    for (juce::uint32 y = 0; y < height; ++y)
        for (juce::uint32 x = 0; x < width; ++x)
        {
            auto* p = base + (size_t) y * bytesPerLine + bytesPerPixel * x;
            juce::uint32 v = 0;
            for (juce::uint32 k = 0; k < bytesPerPixel; ++k)
                v |= juce::uint32 (p[byteOrder == 0 ? k : bytesPerPixel - 1 - k]) << (8 * k);
            const juce::uint32 colour = (channel (v, redMask) << 16) | (channel (v, greenMask) << 8) | channel (v, blueMask);
            seen.insert (colour);
            matches += colour == rgb ? 1 : 0;
        }
    distinct = (int) seen.size();
    return true;
}
} // namespace

TEST (StandaloneWindow, OpensAndShowsTheEditor)
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "no X display; run the tests through scripts/with-display.sh";
    const auto xwd = juce::File ("/usr/bin/xwd");
    if (! xwd.existsAsFile())
        GTEST_SKIP() << "xwd is not installed (x11-apps)";

    juce::TemporaryFile home;
    ASSERT_TRUE (home.getFile().createDirectory());
    // A fresh home keeps the app's remembered settings out of the user's own.
    const juce::String ownHome (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "");
    setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    juce::ChildProcess app;
    const bool started = app.start (juce::StringArray { KAVEL_STANDALONE_FILE }, 0);
    setenv ("HOME", ownHome.toRawUTF8(), 1);
    ASSERT_TRUE (started);

    // The canvas's own background colour shows between its panels once the editor is painted.
    int matches = 0, distinct = 0;
    const auto shot = home.getFile().getChildFile ("screen.xwd");
    for (int attempt = 0; attempt < 40 && matches < 500; ++attempt)
    {
        juce::Thread::sleep (500);
        juce::ChildProcess grab;
        ASSERT_TRUE (grab.start (juce::StringArray { xwd.getFullPathName(), "-root", "-silent", "-out", shot.getFullPathName() }, 0));
        grab.waitForProcessToFinish (10000);
        juce::MemoryBlock dump;
        if (shot.loadFileAsData (dump))
        {
            ASSERT_TRUE (countColours (dump, 0x161b2b, matches, distinct)) << "unreadable screen dump of " << dump.getSize() << " bytes";
        }
    }
    EXPECT_TRUE (app.isRunning());
    app.kill();
    home.getFile().deleteRecursively();

    EXPECT_GE (matches, 500);
    EXPECT_GT (distinct, 200); // a drawn editor, not a blank or single-colour window
}
