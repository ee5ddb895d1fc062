/*
 * Fills a combo box with the recorded programs and selects the one in use, without notifying, so
 * showing a program does not write a parameter.
 */
#include "RecordedPrograms.h"

#include "plugin/InstrumentProcessor.h"

juce::String recordedProgramName (int program)
{
    return program <= 0 ? "Piano" : "Keyboard";
}

void addRecordedPrograms (juce::ComboBox& box, InstrumentProcessor& synth)
{
    const int last = (int) synth.parameterTree().getParameterRange ("sampleProgram").end;
    for (int program = 0; program <= last; ++program)
        box.addItem (recordedProgramName (program), program + 1);
}

void showRecordedProgram (juce::ComboBox& box, InstrumentProcessor& synth)
{
    const int sampleProgram = (int) synth.val ("sampleProgram");
    // With "sampleProgram" at -1 and "wave" at 3 the program is 3, looked up as item id 4.
    const int program = sampleProgram < 0 ? juce::roundToInt (synth.val ("wave")) : sampleProgram;
    if (box.indexOfItemId (program + 1) >= 0)
        box.setSelectedId (program + 1, juce::dontSendNotification);
    else if (box.getText() != recordedProgramName (program))
        box.setText (recordedProgramName (program), juce::dontSendNotification);
}
