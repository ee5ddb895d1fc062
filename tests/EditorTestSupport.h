#pragma once

#include "Plugin.h"
#include "editor/Editor.h"

// An editor opened the way a host opens it, closed again the way a host closes it.
struct OpenEditor
{
    explicit OpenEditor (Synth& s) : synth (s), editor (dynamic_cast<Editor*> (s.createEditorIfNeeded())) {}
    ~OpenEditor()
    {
        synth.editorBeingDeleted (editor);
        delete editor;
    }
    InstrumentView& view() { return editor->view; }
    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    Synth& synth;
    Editor* editor;
};
