// libFuzzer target: MIDI streams through processBlock, with parameter changes between blocks.
// The input is read as a small program: a preparation size, then blocks, each with a size
// up to 16384, parameter writes and events (notes, controllers, bends, SysEx, any channel).
// Checks that the output stays finite and within +-1, in every play mode, with the
// arpeggiator and the layers switched by the input itself.

#include "plugin/InstrumentProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// libFuzzer's entry points.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t*, size_t);

namespace
{
juce::ScopedJuceInitialiser_GUI* juceSystem = nullptr; // lives until the process exits
InstrumentProcessor* instrument = nullptr;
juce::MemoryBlock initialState;
juce::AudioBuffer<float>* buffer = nullptr;

struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    bool empty() const { return pos >= size; }
    int byte() { return pos < size ? data[pos++] : 0; }
    int word() { return byte() | (byte() << 8); }
};

void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

void addEvent (Reader& in, juce::MidiBuffer& midi, int blockSize)
{
    const int kind = in.byte();
    const int position = in.word() % juce::jmax (1, blockSize);
    const int channel = 1 + in.byte() % 16;
    switch (kind % 9)
    {
        case 0:
        case 1: midi.addEvent (juce::MidiMessage::noteOn (channel, in.byte() & 127, (juce::uint8) (in.byte() & 127)), position); break;
        case 2: midi.addEvent (juce::MidiMessage::noteOff (channel, in.byte() & 127, (juce::uint8) (in.byte() & 127)), position); break;
        case 3:
        {
            static const int controllers[] = { 1, 7, 10, 64, 64, 120, 121, 123, 66, 2 };
            const int chosen = in.byte();
            const int number = chosen < 200 ? controllers[chosen % 10] : chosen & 127;
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, number, in.byte() & 127), position);
            break;
        }
        case 4: midi.addEvent (juce::MidiMessage::pitchWheel (channel, in.word() & 0x3fff), position); break;
        case 5: midi.addEvent (juce::MidiMessage::channelPressureChange (channel, in.byte() & 127), position); break;
        case 6: midi.addEvent (juce::MidiMessage::programChange (channel, in.byte() & 127), position); break;
        case 7:
        {
            juce::uint8 body[300];
            const int length = in.byte() + in.byte() % 45;
            for (int i = 0; i < length; ++i)
                body[i] = (juce::uint8) (in.byte() & 127);
            midi.addEvent (juce::MidiMessage::createSysExMessage (body, length), position);
            break;
        }
        default:
        {
            // Raw bytes as a host may pass them, status and data alike.
            const juce::uint8 raw[3] { (juce::uint8) (0x80 | in.byte()), (juce::uint8) (in.byte() & 127), (juce::uint8) (in.byte() & 127) };
            midi.addEvent (raw, 3, position);
            break;
        }
    }
}

// Parameters the input reaches most often: the ones that change how notes are routed.
void setParameter (Reader& in)
{
    static const char* const favourites[] = { "playMode", "arp", "engine", "portamento", "polyphony", "octave",
                                              "stack0On", "stack1On", "stack2On", "stack3On", "stack1Preset",
                                              "stack2Tune", "arpMode", "arpRate", "sampleProgram", "customEnvelope" };
    const int which = in.byte();
    const float value = (float) in.word() / 65535.0f;
    juce::AudioProcessorParameter* param = nullptr;
    if (which < 128)
        param = instrument->parameters.getParameter (favourites[which % 16]);
    else
        param = instrument->getParameters()[(which * 7 + in.byte()) % instrument->getParameters().size()];
    param->setValueNotifyingHost (value);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juceSystem = new juce::ScopedJuceInitialiser_GUI(); // parameter trees need the message system
    instrument = new InstrumentProcessor();
    instrument->getStateInformation (initialState);
    buffer = new juce::AudioBuffer<float> (2, 16384);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Reader in { data, size };

    // Every input starts from the same instrument: default state, freshly prepared.
    instrument->setStateInformation (initialState.getData(), (int) initialState.getSize());
    static const int preparedSizes[] = { 1, 32, 64, 128, 256, 512, 1024, 4096 };
    const double sampleRate = in.byte() % 2 == 0 ? 48000.0 : 44100.0;
    instrument->prepareToPlay (sampleRate, preparedSizes[in.byte() % 8]);

    juce::MidiBuffer midi;
    for (int blocks = 0; ! in.empty() && blocks < 64; ++blocks)
    {
        const int sizeCode = in.byte();
        const int blockSize = sizeCode < 240 ? 1 + (sizeCode * 3) % 700 : 1 + in.word() % 16384;

        for (int changes = in.byte() % 4; changes > 0; --changes)
            setParameter (in);

        midi.clear();
        for (int events = in.byte() % 12; events > 0; --events)
            addEvent (in, midi, blockSize);

        juce::AudioBuffer<float> block (buffer->getArrayOfWritePointers(), 2, blockSize);
        instrument->processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
        {
            const float* samples = block.getReadPointer (c);
            for (int n = 0; n < blockSize; ++n)
                check (std::isfinite (samples[n]) && std::abs (samples[n]) <= 1.0f, "output not finite or beyond +-1");
        }
    }
    return 0;
}
