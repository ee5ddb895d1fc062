#pragma once

#include "plugin/InstrumentProcessor.h"
#include "editor/Editor.h"
#include "editor/SynthEditPanel.h"

// An editor opened the way a host opens it, closed again the way a host closes it.
struct OpenEditor
{
    // Tests run without a window manager, so the tuning box's file dialog is answered by hand.
    explicit OpenEditor (InstrumentProcessor& s) : synth (s), editor (dynamic_cast<Editor*> (s.createEditorIfNeeded()))
    {
        editor->view.synthEditPage->opensFileDialogs = false;
    }
    ~OpenEditor()
    {
        synth.editorBeingDeleted (editor);
        delete editor;
    }
    InstrumentView& view() { return editor->view; }
    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    InstrumentProcessor& synth;
    Editor* editor;
};
