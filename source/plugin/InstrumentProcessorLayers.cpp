#include "plugin/InstrumentProcessor.h"

#include "plugin/ProgramLoad.h"

void InstrumentProcessor::selectLayerASound (int index)
{
    // Writes the end state directly: loading the whole program and then writing the layer
    // and effect values back would let a block see layers 2-4 switch off and on (cutting
    // their notes) and would send the host two writes per parameter. What is left out is
    // what the program loader would have written and this call must keep: every layer and
    // effect parameter and the four master mix values.
    loadProgram (*this, index, [] (const juce::String& id)
    {
        const int slot = ValueTable::slotOf (id);
        if (slot < 0)
            return false;
        if (slot >= paramCount)
            return true; // the effect rack
        const auto p = (Param) slot;
        return (slot >= (int) Param::stack0On && slot <= (int) Param::stack3Preset) || p == Param::delay
               || p == Param::reverb || p == Param::chorus || p == Param::gain;
    });
}
