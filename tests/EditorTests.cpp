#include <gtest/gtest.h>

#include "SynthTestSupport.h"
#include "editor/Editor.h"

TEST (Editor, OpensAtTheStoredWidthWithinLimitsAndKeepsItsAspect)
{
    struct Case
    {
        juce::var stored;
        int width, height;
    };
    for (const auto& c : { Case { 3000, 1920, 1200 }, Case { 500, 960, 600 }, Case { {}, 1280, 800 }, Case { 1111, 1111, 694 } })
    {
        SCOPED_TRACE (c.stored.toString());
        Synth synth;
        if (! c.stored.isVoid())
            synth.editorWidth.store ((int) c.stored);
        std::unique_ptr<juce::AudioProcessorEditor> editor (synth.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_TRUE (editor->isResizable());
        ASSERT_NE (editor->getConstrainer(), nullptr);
        EXPECT_DOUBLE_EQ (editor->getConstrainer()->getFixedAspectRatio(), 1.6);
        EXPECT_EQ (editor->getConstrainer()->getMinimumWidth(), 960);
        EXPECT_EQ (editor->getConstrainer()->getMaximumWidth(), 1920);

        bool foundCanvas = false;
        for (auto* child : editor->getChildren())
            foundCanvas = foundCanvas || child->getName() == "Kavel canvas";
        EXPECT_TRUE (foundCanvas);

        // A resize is remembered for the next time the window opens.
        editor->setSize (1600, 1000);
        EXPECT_EQ (synth.editorWidth.load(), 1600);
        synth.editorBeingDeleted (editor.get());
    }
}
