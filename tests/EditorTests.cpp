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

TEST (Editor, ResizingNeverWritesTheLiveParameterTreeAndTheWidthIsSaved)
{
    // A host thread may copy or replace the parameter tree at any time, so the message
    // thread keeps the width apart from it; only the saved copy carries it.
    struct TreeWatch : juce::ValueTree::Listener
    {
        int changes = 0;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++changes; }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++changes; }
    } watch;

    Synth a;
    a.parameters.state.addListener (&watch);
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (a.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        for (int width : { 1000, 1500, 1440 })
            editor->setSize (width, juce::roundToInt (width / 1.6));
        a.editorBeingDeleted (editor.get());
    }
    a.parameters.state.removeListener (&watch);
    EXPECT_EQ (watch.changes, 0);
    EXPECT_FALSE (a.parameters.state.hasProperty ("editorWidth"));
    EXPECT_EQ (a.editorWidth.load(), 1440);

    juce::MemoryBlock block;
    a.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("editorWidth"), 1440);
    EXPECT_FALSE (a.parameters.state.hasProperty ("editorWidth")) << "saving works on a copy";

    Synth b;
    b.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (b.editorWidth.load(), 1440);
    EXPECT_FALSE (b.parameters.state.hasProperty ("editorWidth"));
    std::unique_ptr<juce::AudioProcessorEditor> reopened (b.createEditorIfNeeded());
    ASSERT_NE (reopened, nullptr);
    EXPECT_EQ (reopened->getWidth(), 1440);
    b.editorBeingDeleted (reopened.get());
}
