/*
 * Runs the plug-in block by block and compares its audio, sample for sample, with a second
 * rendering made by the processor in this process or by another instance holding the same state.
 * One shared Lv2Host owns the lilv world, the URID table and the feature list, so an id means the
 * same to every instance and state saved from one can be restored into another. Each
 * Lv2Instance::run writes an input sequence, runs the plug-in, collects its reports and can append
 * the audio to a buffer. Since the comparisons demand a difference of exactly zero, the number of
 * blocks run before the music matters, and the tests choose those counts deliberately.
 */
#include <gtest/gtest.h>

#include <lilv-0/lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include "plugin/InstrumentProcessor.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// JUCE's factory function for the plug-in's processor. The caller owns the returned object, so the
// tests wrap it in a unique_ptr at once.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

// The built LV2 bundle loaded through lilv, the library LV2 hosts are built on: the plug-in is
// instantiated, fed MIDI and parameter changes as atom sequences, and saved and restored
// through its state interface, as a DAW does with a session.
namespace
{
constexpr double rate = 48000.0;
// Every run uses this full length. It is also the maximum announced to the plug-in and the size of
// each audio output buffer.
constexpr int blockSize = 512;

// Two-way table between URIs and numeric ids. The plug-in gets plain C callbacks with this
// object's address as their handle, so the table must stay at one address while an instance uses
// it.
struct Urids
{
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> names;
    std::mutex lock;
    LV2_URID_Map map { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<Urids*> (h)->idOf (uri); } };
    LV2_URID_Unmap unmap { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<Urids*> (h)->nameOf (id); } };

    LV2_URID idOf (const char* uri)
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (const auto found = ids.find (uri); found != ids.end())
            return found->second;
        names.emplace_back (uri);
        // The id is the new name's position plus one, because LV2 reserves 0 as "no URID": the
        // first URI gets 1 and is stored at names[0].
        return ids[uri] = (LV2_URID) names.size();
    }

    const char* nameOf (LV2_URID id)
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Zero and ids never handed out give null. With three names stored, id 3 reads names[2]
        // and id 4 is refused.
        return id > 0 && id <= names.size() ? names[id - 1].c_str() : nullptr;
    }
};

struct Event
{
    // Offset in samples from the start of the block, so it must lie between 0 and blockSize - 1.
    int frame;
    juce::uint8 bytes[3];
};

using Edits = std::vector<std::pair<const char*, float>>;

// The song position as Ardour 7 sends it: bar and beat within the bar, no beat count.
struct Transport
{
    // Song position in samples at the start of the block; run derives bar and beat from it and the
    // tempo.
    long long frame = 0;
    bool rolling = false;
    double bpm = 120.0;
};

// What the state interface stored: key -> (type, flags, bytes).
struct SavedState
{
    struct Value
    {
        uint32_t type = 0, flags = 0;
        std::vector<char> bytes;
    };
    // Keyed by URID, so the contents make sense only together with the Urids table that was in use
    // when they were saved.
    std::map<uint32_t, Value> values;
};

// Holds everything that exists once for all instances. The feature list and the options point at
// members of this object, so it is kept in one place and must outlive the instances.
class Lv2Host
{
public:
    Lv2Host()
    {
        // The bundle's own folder and the system's, which holds the core vocabulary.
        const juce::File bundle (KAVEL_LV2_DIR);
        // Must be set before the world loads, because lilv reads the variable then. The bundle's
        // parent is given since lilv looks for bundles as folders inside each path entry.
        setenv ("LV2_PATH", (bundle.getParentDirectory().getFullPathName() + ":/usr/lib/lv2").toRawUTF8(), 1);
        world = lilv_world_new();
        lilv_world_load_all (world);
        LilvNode* uri = lilv_new_uri (world, KAVEL_LV2_URI);
        // Null when the bundle is not found, which the tests check first. The world owns the
        // plug-in description, so only the URI node is freed here.
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);

        maxBlock = blockSize;
        // 65536 bytes, the same as the 8192 eight-byte words of each instance's sequence buffers;
        // the two must change together.
        sequenceSize = 1 << 16;
        options[0] = { LV2_OPTIONS_INSTANCE, 0, urids.idOf (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids.idOf (LV2_ATOM__Int), &maxBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, urids.idOf (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), urids.idOf (LV2_ATOM__Int), &minBlock };
        options[2] = { LV2_OPTIONS_INSTANCE, 0, urids.idOf (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), urids.idOf (LV2_ATOM__Int), &sequenceSize };
        // The entry with key 0 and no value ends the array, which is passed without a count.
        options[3] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
    }

    ~Lv2Host() { lilv_world_free (world); }

    const LV2_Feature* const* features() { return featureList; }

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    Urids urids;

private:
    int32_t maxBlock = 0, minBlock = 1, sequenceSize = 0;
    LV2_Options_Option options[4] {};
    LV2_Feature mapFeature { LV2_URID__map, &urids.map };
    LV2_Feature unmapFeature { LV2_URID__unmap, &urids.unmap };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // Ended by a null pointer, as LV2 expects. The bounded-block feature carries no data; its
    // presence alone is the promise, and the options give the limits.
    const LV2_Feature* featureList[5] { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };
};

Lv2Host& lv2Host()
{
    // Created on first use and kept until the process ends, so the bundles are scanned once and
    // the ids stay the same across tests.
    static Lv2Host host;
    return host;
}

// One running plug-in with its own port buffers. Construction can fail without throwing, so
// ready() has to be true before run, save or restore is called.
class Lv2Instance
{
public:
    explicit Lv2Instance (Lv2Host& h) : host (h)
    {
        instance = lilv_plugin_instantiate (host.plugin, rate, host.features());
        if (instance == nullptr)
            return;
        const auto portIndex = [this] (const char* symbol)
        {
            LilvNode* name = lilv_new_string (host.world, symbol);
            const LilvPort* port = lilv_plugin_get_port_by_symbol (host.plugin, name);
            lilv_node_free (name);
            // A missing symbol gives -1, so the caller can tell ports it requires from ports it
            // merely connects when present.
            return port != nullptr ? (int) lilv_port_get_index (host.plugin, port) : -1;
        };
        const int left = portIndex ("audio_out_1"), right = portIndex ("audio_out_2");
        const int in = portIndex ("in"), out = portIndex ("out");
        connected = left >= 0 && right >= 0 && in >= 0 && out >= 0;
        if (! connected)
            return;
        // The plug-in keeps these raw addresses between runs, so the vectors must never be resized
        // after this point.
        lilv_instance_connect_port (instance, (uint32_t) left, outputs[0].data());
        lilv_instance_connect_port (instance, (uint32_t) right, outputs[1].data());
        lilv_instance_connect_port (instance, (uint32_t) in, input.data());
        lilv_instance_connect_port (instance, (uint32_t) out, output.data());
        // These control ports are optional: each is connected only if the plug-in declares it, and
        // its absence does not make the instance unready.
        for (const auto& [symbol, value] : { std::pair<const char*, float*> { "latency", &latency }, { "freeWheeling", &freeWheeling }, { "enabled", &enabled } })
            if (const int index = portIndex (symbol); index >= 0)
                lilv_instance_connect_port (instance, (uint32_t) index, value);
        // Activation comes last, once the ports have their buffers, and before the first run.
        lilv_instance_activate (instance);
    }

    ~Lv2Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool ready() const { return instance != nullptr && connected; }

    // One block: parameter changes first, then the MIDI events; the output is appended to `rendered`.
    void run (const std::vector<Event>& events, const Edits& edits, juce::AudioBuffer<float>* rendered,
              const Transport* transport = nullptr)
    {
        auto& urids = host.urids;
        LV2_Atom_Forge forge;
        // The forge is set up afresh for each block and writes from the start of the input buffer,
        // so nothing of the previous block's sequence is left in play.
        lv2_atom_forge_init (&forge, &urids.map);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (input.data()), input.size() * sizeof (input[0]));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& [id, value] : edits)
        {
            // Edits and the transport are stamped with frame 0 and written before the notes,
            // because the events of a sequence must be in ascending time order.
            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object (&forge, &object, 0, urids.idOf (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urids.idOf (LV2_PATCH__property));
            // A parameter's URI is the plug-in's URI, a colon and the parameter id, so the edit
            // "cut" addresses the property ending in ":cut".
            lv2_atom_forge_urid (&forge, urids.idOf ((juce::String (KAVEL_LV2_URI) + ":" + id).toRawUTF8()));
            lv2_atom_forge_key (&forge, urids.idOf (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            // Closes the object so that the next event is written after it and not inside it.
            lv2_atom_forge_pop (&forge, &object);
        }
        if (transport != nullptr)
        {
            // Quarter notes since the start of the song. Frame 247777 at 120 bpm gives 10.324,
            // sent below as bar 2 and beat 2.324 within the bar, both counted from zero.
            const double beats = (double) transport->frame / rate * transport->bpm / 60.0;
            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object (&forge, &object, 0, urids.idOf (LV2_TIME__Position));
            lv2_atom_forge_key (&forge, urids.idOf (LV2_TIME__frame));
            lv2_atom_forge_long (&forge, transport->frame);
            lv2_atom_forge_key (&forge, urids.idOf (LV2_TIME__speed));
            lv2_atom_forge_float (&forge, transport->rolling ? 1.0f : 0.0f);
            lv2_atom_forge_key (&forge, urids.idOf (LV2_TIME__barBeat));
            lv2_atom_forge_float (&forge, (float) std::fmod (beats, 4.0));
            lv2_atom_forge_key (&forge, urids.idOf (LV2_TIME__bar));
            lv2_atom_forge_long (&forge, (int64_t) std::floor (beats / 4.0));
            lv2_atom_forge_key (&forge, urids.idOf (LV2_TIME__beatUnit));
            lv2_atom_forge_int (&forge, 4);
            lv2_atom_forge_key (&forge, urids.idOf (LV2_TIME__beatsPerBar));
            lv2_atom_forge_float (&forge, 4.0f);
            lv2_atom_forge_key (&forge, urids.idOf (LV2_TIME__beatsPerMinute));
            lv2_atom_forge_float (&forge, (float) transport->bpm);
            lv2_atom_forge_pop (&forge, &object);
        }
        // The events are written in the order given, without sorting, so the caller must supply
        // them by ascending frame.
        for (const auto& event : events)
        {
            lv2_atom_forge_frame_time (&forge, event.frame);
            lv2_atom_forge_atom (&forge, 3, urids.idOf (LV2_MIDI__MidiEvent));
            // Writes the three bytes and pads them to the eight-byte boundary on which the next
            // event has to start.
            lv2_atom_forge_write (&forge, event.bytes, 3);
        }
        lv2_atom_forge_pop (&forge, &sequence);

        auto* notify = reinterpret_cast<LV2_Atom*> (output.data());
        notify->type = urids.idOf (LV2_ATOM__Chunk);
        // Before each run the output port must state how much room it offers: 65536 bytes less the
        // 8 of the atom header, 65528. The plug-in overwrites this header with its own sequence,
        // so it is set again every time.
        notify->size = (uint32_t) (output.size() * sizeof (output[0]) - sizeof (LV2_Atom));

        lilv_instance_run (instance, blockSize);
        // Reads the reports now, since the next run reuses the same output buffer.
        readReports();
        if (rendered != nullptr)
        {
            const int at = rendered->getNumSamples();
            // Grows the buffer by one block, with true keeping what was rendered so far.
            rendered->setSize (2, at + blockSize, true);
            for (int c = 0; c < 2; ++c)
                rendered->copyFrom (c, at, outputs[(size_t) c].data(), blockSize);
        }
    }

    SavedState save()
    {
        // Stays empty when the plug-in offers no state interface; a caller that needs the contents
        // has to check.
        SavedState saved;
        if (auto* state = stateInterface())
            state->save (lilv_instance_get_handle (instance),
                         [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t flags)
                         {
                             // The handle here is the SavedState passed below, not the plug-in.
                             // The bytes are copied because the plug-in's pointer is good only
                             // during the call.
                             auto& entry = static_cast<SavedState*> (handle)->values[key];
                             entry.type = type;
                             entry.flags = flags;
                             entry.bytes.assign (static_cast<const char*> (value), static_cast<const char*> (value) + size);
                             return LV2_STATE_SUCCESS;
                         },
                         &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host.features());
        return saved;
    }

    bool restore (SavedState& saved)
    {
        auto* state = stateInterface();
        // Gives false both when there is no state interface and when the plug-in reports anything
        // but success.
        return state != nullptr
               && state->restore (lilv_instance_get_handle (instance),
                                  [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
                                  {
                                      auto& values = static_cast<SavedState*> (handle)->values;
                                      const auto found = values.find (key);
                                      if (found == values.end())
                                          return nullptr;
                                      *size = found->second.bytes.size();
                                      *type = found->second.type;
                                      *flags = found->second.flags;
                                      // Points straight into the saved state, which the caller
                                      // keeps alive for the whole restore. A key that was not
                                      // saved is answered with null above.
                                      return found->second.bytes.data();
                                  },
                                  &saved, 0, host.features())
                      == LV2_STATE_SUCCESS;
    }

    // Parameter values the plug-in reported with patch:Set, as a host keeps them for its controls.
    std::map<LV2_URID, float> reported;

private:
    // Keeps the newest value of each parameter across runs: a later report replaces an earlier
    // one, and parameters never reported have no entry.
    void readReports()
    {
        auto& urids = host.urids;
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (output.data());
        // If the plug-in wrote no sequence, the header still has the chunk type set before the
        // run, and there is nothing to walk through.
        if (sequence->atom.type != urids.idOf (LV2_ATOM__Sequence))
            return;
        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
        {
            if (event->body.type != urids.idOf (LV2_ATOM__Object))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != urids.idOf (LV2_PATCH__Set))
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            // The pointers stay null for keys the object lacks, and the final 0 ends the argument
            // list. The types are checked next, before the atoms are read as a URID and a float.
            lv2_atom_object_get (object, urids.idOf (LV2_PATCH__property), &property, urids.idOf (LV2_PATCH__value), &value, 0);
            if (property != nullptr && value != nullptr && property->type == urids.idOf (LV2_ATOM__URID)
                && value->type == urids.idOf (LV2_ATOM__Float))
                reported[reinterpret_cast<const LV2_Atom_URID*> (property)->body] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }
    }

    const LV2_State_Interface* stateInterface() const
    {
        return static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    }

    Lv2Host& host;
    LilvInstance* instance = nullptr;
    bool connected = false;
    std::array<std::vector<float>, 2> outputs { std::vector<float> (blockSize), std::vector<float> (blockSize) };
    // Built from 64-bit words because atoms must be aligned to eight bytes, which a plain byte
    // vector does not promise.
    std::vector<uint64_t> input = std::vector<uint64_t> (8192), output = std::vector<uint64_t> (8192);
    // Storage behind the optional control ports. The plug-in reads enabled as 1, so it is not
    // bypassed, and freeWheeling as 0.
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
};

// A chord struck in the first block and released in the twentieth.
std::vector<Event> chordBlock (int block)
{
    std::vector<Event> events;
    for (const int note : { 48, 55, 60, 64, 67 })
    {
        // The notes start slightly apart, at frames 0, 21, 36, 48 and 57, which also keeps the
        // events in the ascending order run needs.
        if (block == 0)
            events.push_back ({ 3 * (note - 48), { 0x90, (juce::uint8) note, 100 } });
        // Blocks are counted from zero, so the release comes 20 * 512 + 100 = 10340 samples in,
        // leaving 39 further blocks for the tail.
        if (block == 20)
            events.push_back ({ 100, { 0x80, (juce::uint8) note, 0 } });
    }
    return events;
}

// 60 blocks of 512 are 30720 samples, or 0.64 seconds at 48 kHz.
constexpr int chordBlocks = 60;

juce::AudioBuffer<float> playChord (Lv2Instance& instance)
{
    juce::AudioBuffer<float> rendered (2, 0);
    for (int block = 0; block < chordBlocks; ++block)
        instance.run (chordBlock (block), {}, &rendered);
    return rendered;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Different lengths give a huge value and skip the samples. The second channel is examined
    // only if the first matched exactly, so the result is meant to be compared with zero and not
    // read as the overall peak.
    float largest = a.getNumSamples() == b.getNumSamples() ? 0.0f : 1.0e9f;
    for (int c = 0; c < 2 && largest == 0.0f; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return largest;
}

// Edits across the sound, effects, layers and arpeggiator that change the waveform.
const Edits editsA { { "wave", 2.3f }, { "cut", 1700.0f }, { "detune", 21.0f }, { "tone", 0.8f }, { "fxDriveOn", 1.0f },
                     { "fxDriveMode", 3.0f }, { "stack1On", 1.0f }, { "stack1Preset", 77.0f }, { "fxShapeOn", 1.0f },
                     { "engine", 0.0f }, { "octave", 0.0f } };
// Partly overlaps editsA with other values and partly changes parameters editsA leaves alone, so a
// restore has to overwrite the former and also put the latter back.
const Edits editsB { { "wave", 0.4f }, { "cut", 9000.0f }, { "engine", 5.0f }, { "fxDelayOn", 0.0f }, { "stack2On", 1.0f },
                     { "playMode", 1.0f }, { "fxShapeOn", 0.0f }, { "gain", 0.3f } };
} // namespace

TEST (HostLv2, LilvPlaysAChordAsTheProcessorDoes)
{
    auto& host = lv2Host();
    ASSERT_NE (host.plugin, nullptr) << KAVEL_LV2_URI << " not found by lilv in " << KAVEL_LV2_DIR;
    Lv2Instance lv2 (host);
    ASSERT_TRUE (lv2.ready());
    const auto fromLv2 = playChord (lv2);

    // The processor in this process, as the LV2 wrapper creates and prepares it.
    std::unique_ptr<juce::AudioProcessor> synth (createPluginFilter());
    synth->setRateAndBufferSizeDetails (rate, blockSize);
    synth->prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> inProcess (2, chordBlocks * blockSize), block (2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < chordBlocks; ++b)
    {
        // Both buffers are reused for every block, so old events and old audio are cleared before
        // the next one is processed.
        midi.clear();
        for (const auto& event : chordBlock (b))
            midi.addEvent (event.bytes, 3, event.frame);
        block.clear();
        synth->processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            inProcess.copyFrom (c, b * blockSize, block, c, 0, blockSize);
    }

    // Two silent renderings would also be equal, so this makes sure there is sound to compare.
    EXPECT_GT (fromLv2.getMagnitude (0, 0, fromLv2.getNumSamples()), 0.01f);
    EXPECT_EQ (largestDifference (fromLv2, inProcess), 0.0f);
}

TEST (HostLv2, StateSavedThroughLilvRestoresTheSameSoundIntoAnotherInstance)
{
    auto& host = lv2Host();
    ASSERT_NE (host.plugin, nullptr);

    // A: edited as a user does, saved, then plays.
    Lv2Instance a (host);
    ASSERT_TRUE (a.ready());
    // One block with the edits and twenty empty ones make 21 blocks before the chord.
    a.run ({}, editsA, nullptr);
    for (int i = 0; i < 20; ++i)
        a.run ({}, {}, nullptr);
    auto saved = a.save();
    ASSERT_FALSE (saved.values.empty());
    const auto fromA = playChord (a);

    // B: a new instance edited otherwise, then given A's state.
    Lv2Instance b (host);
    ASSERT_TRUE (b.ready());
    // One block of other edits and ten empty ones here, with ten more after the restore, again
    // make 21.
    b.run ({}, editsB, nullptr);
    for (int i = 0; i < 10; ++i)
        b.run ({}, {}, nullptr);
    ASSERT_TRUE (b.restore (saved));
    for (int i = 0; i < 10; ++i) // as many blocks as A ran: the shaper's and LFOs' phases run from the start
        b.run ({}, {}, nullptr);
    const auto fromB = playChord (b);

    // C: A's state given to a new instance before it runs at all, as a DAW opens a session.
    Lv2Instance c (host);
    ASSERT_TRUE (c.ready());
    ASSERT_TRUE (c.restore (saved));
    // No block has run yet in this instance, so all 21 are run after the restore.
    for (int i = 0; i < 21; ++i)
        c.run ({}, {}, nullptr);
    const auto fromC = playChord (c);

    EXPECT_GT (fromA.getMagnitude (0, 0, fromA.getNumSamples()), 0.01f);
    EXPECT_EQ (largestDifference (fromA, fromB), 0.0f);
    EXPECT_EQ (largestDifference (fromA, fromC), 0.0f);
}

namespace
{
// What a host shows for each parameter before the plug-in reports anything: the declared defaults.
std::map<LV2_URID, float> declaredDefaults (Lv2Host& host)
{
    std::map<LV2_URID, float> defaults;
    LilvNode* writable = lilv_new_uri (host.world, LV2_PATCH__writable);
    LilvNode* defaultValue = lilv_new_uri (host.world, LV2_CORE__default);
    // Asks the plug-in's description for every parameter it declares as writable; nothing is
    // instantiated for this.
    LilvNodes* parameters = lilv_plugin_get_value (host.plugin, writable);
    LILV_FOREACH (nodes, i, parameters)
    {
        const LilvNode* parameter = lilv_nodes_get (parameters, i);
        // A parameter without a declared default is left out of the map. The value node belongs to
        // the caller and is freed, while the parameter node belongs to the collection.
        if (LilvNode* value = lilv_world_get (host.world, parameter, defaultValue, nullptr))
        {
            defaults[host.urids.idOf (lilv_node_as_uri (parameter))] = lilv_node_as_float (value);
            lilv_node_free (value);
        }
    }
    lilv_nodes_free (parameters);
    lilv_node_free (defaultValue);
    lilv_node_free (writable);
    return defaults;
}
} // namespace

TEST (HostLv2, AHostThatKeepsTheReportedValuesReopensTheSameSound)
{
    // A DAW keeps a control for every parameter, starting from the declared default and
    // following what the plug-in reports; it saves them with the session and sets them again
    // after restoring the plug-in's state.
    auto& host = lv2Host();
    ASSERT_NE (host.plugin, nullptr);
    const auto defaults = declaredDefaults (host);
    // Also catches a parameter that lost its default, since it would be missing from the map; the
    // number has to follow when parameters are added or removed.
    ASSERT_EQ (defaults.size(), 200u);

    Lv2Instance a (host);
    ASSERT_TRUE (a.ready());
    const Edits edits { { "cut", 1700.0f }, { "fxDriveOn", 1.0f } };
    a.run ({}, edits, nullptr);
    for (int i = 0; i < 20; ++i)
        a.run ({}, {}, nullptr);
    auto controls = defaults;
    for (const auto& [id, value] : edits)
        controls[host.urids.idOf ((juce::String (KAVEL_LV2_URI) + ":" + id).toRawUTF8())] = value;
    // The layers go on in order of authority: declared defaults, then the host's own edits, then
    // whatever the plug-in reported, which wins.
    for (const auto& [urid, value] : a.reported)
        controls[urid] = value;
    auto saved = a.save();
    const auto original = playChord (a);

    Lv2Instance reopened (host);
    ASSERT_TRUE (reopened.ready());
    ASSERT_TRUE (reopened.restore (saved));
    Edits restoredControls;
    // Edits holds bare character pointers, so this vector owns the text. It is filled completely
    // before any c_str() is taken, as later growth could move the strings.
    std::vector<std::string> names;
    // Cuts the URI down to the part after its last colon, "cut" for example, because run adds the
    // prefix again.
    for (const auto& [urid, value] : controls)
        names.push_back (juce::String (host.urids.nameOf (urid)).fromLastOccurrenceOf (":", false, false).toStdString());
    size_t k = 0;
    // Both loops walk the same unchanged map in the same order, so the k-th name belongs to the
    // k-th value.
    for (const auto& [urid, value] : controls)
        restoredControls.emplace_back (names[k++].c_str(), value);
    // All the controls go in as one block after the restore. If a reported or default value
    // disagreed with the state, it would overwrite the restored one and the sound would differ.
    reopened.run ({}, restoredControls, nullptr);
    for (int i = 0; i < 20; ++i)
        reopened.run ({}, {}, nullptr);

    EXPECT_EQ (largestDifference (original, playChord (reopened)), 0.0f);
}

namespace
{
// A sound whose output moves with time: the chorus and delay of every sound, the shaper and
// the arpeggiator.
const Edits timeBoundSound { { "fxShapeOn", 1.0f }, { "fxShapeSpeed", 2.0f }, { "arp", 1.0f }, { "chorus", 0.6f } };

// Blocks with the transport standing: Ardour sends the position once, then nothing.
void idle (Lv2Instance& instance, int blocks, long long frame)
{
    const Transport stopped { frame, false };
    for (int i = 0; i < blocks; ++i)
        instance.run ({}, {}, nullptr, i == 0 ? &stopped : nullptr);
}

// The chord song rolling from `frame`, the position sent with every block; then the stop.
juce::AudioBuffer<float> playSong (Lv2Instance& instance, long long frame)
{
    juce::AudioBuffer<float> rendered (2, 0);
    for (int block = 0; block < chordBlocks; ++block)
    {
        // The position advances by 512 samples per block, matching the audio actually rendered.
        const Transport rolling { frame + (long long) block * blockSize, true };
        instance.run (chordBlock (block), {}, &rendered, &rolling);
    }
    // This block is run but not added to the result, so the rendering keeps its 60 blocks.
    idle (instance, 1, frame + (long long) chordBlocks * blockSize);
    return rendered;
}

// What a host reporting the quarter-note position (as VST3 hosts do) tells the processor.
struct QuarterNotes : juce::AudioPlayHead
{
    // The test moves this on before each block; the head does not advance by itself.
    long long frame = 0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setTimeInSamples (frame);
        info.setTimeInSeconds ((double) frame / rate);
        // Gives the same count as the beats computed in Lv2Instance::run at 120 bpm: 10.324
        // quarter notes for frame 247777.
        info.setPpqPosition ((double) frame / rate * 120.0 / 60.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        return info;
    }
};
} // namespace

// Ardour 7 runs an instance from the moment the session opens, transport rolling or not, and
// renders the song after however many blocks that was. A session rendered, saved and reopened
// must render the same again, sample for sample: nothing that moves with time may count from
// the instance's start rather than the song's.
TEST (HostLv2, ASessionReopenedAsArdourDoesRendersItsFirstRenderAgain)
{
    auto& host = lv2Host();
    ASSERT_NE (host.plugin, nullptr);

    Lv2Instance first (host);
    ASSERT_TRUE (first.ready());
    idle (first, 1, 0);
    first.run ({}, timeBoundSound, nullptr);
    // Together with the two blocks above, this instance runs 39 blocks before the song, against 5
    // for the reopened one. The counts differ on purpose, so anything counting from the instance's
    // start would show.
    idle (first, 37, 0);
    auto saved = first.save();
    const auto firstRender = playSong (first, 0);

    // Instantiated, activated, given the state, then idle for another while before the song.
    Lv2Instance reopened (host);
    ASSERT_TRUE (reopened.ready());
    ASSERT_TRUE (reopened.restore (saved));
    idle (reopened, 5, 0);
    const auto again = playSong (reopened, 0);

    EXPECT_GT (firstRender.getMagnitude (0, 0, firstRender.getNumSamples()), 0.01f);
    EXPECT_EQ (largestDifference (firstRender, again), 0.0f);

    // Rendered a second time in the same session, after a pause, the song is the same again.
    idle (first, 2000, 0);
    EXPECT_EQ (largestDifference (firstRender, playSong (first, 0)), 0.0f);
}

// Ardour gives an LV2 instance the song position as bar and beat, without the count of beats
// that JUCE's wrapper reads: the shaper must still stand on the song's beat, as it does where
// the host reports quarter notes.
TEST (HostLv2, TheShaperFollowsTheSongPositionArdourSendsAsBarAndBeat)
{
    auto& host = lv2Host();
    ASSERT_NE (host.plugin, nullptr);
    const long long from = 5 * 48000 + 7777; // mid-bar

    Lv2Instance lv2 (host);
    ASSERT_TRUE (lv2.ready());
    // One block with the edits and nine idle ones make the ten that the processor below also runs.
    lv2.run ({}, timeBoundSound, nullptr);
    idle (lv2, 9, from);
    const auto fromLv2 = playSong (lv2, from);

    std::unique_ptr<juce::AudioProcessor> synth (createPluginFilter());
    synth->setRateAndBufferSizeDetails (rate, blockSize);
    synth->prepareToPlay (rate, blockSize);
    // The LV2 side sends plain values, whereas setValueNotifyingHost takes a proportion from 0 to
    // 1, so each value is converted through the parameter's own range.
    for (const auto& [id, value] : timeBoundSound)
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (dynamic_cast<InstrumentProcessor&> (*synth).parameters.getParameter (id)))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    QuarterNotes playHead;
    juce::AudioBuffer<float> inProcess (2, chordBlocks * blockSize), block (2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < 10; ++b) // as many blocks as the instance ran before the song, standing
    {
        block.clear();
        synth->processBlock (block, midi);
    }
    // Attached only now, so the ten blocks before ran without any song position.
    synth->setPlayHead (&playHead);
    for (int b = 0; b < chordBlocks; ++b)
    {
        playHead.frame = from + (long long) b * blockSize;
        midi.clear();
        for (const auto& event : chordBlock (b))
            midi.addEvent (event.bytes, 3, event.frame);
        block.clear();
        synth->processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            inProcess.copyFrom (c, b * blockSize, block, c, 0, blockSize);
    }
    // playHead is declared after synth and so destroyed before it; detaching it keeps the
    // processor from holding a dead pointer.
    synth->setPlayHead (nullptr);

    EXPECT_EQ (largestDifference (fromLv2, inProcess), 0.0f);
}

// A layer's recorded-preset choice goes through the LV2 plug-in's state into another instance
// unchanged, as a session reopened in an LV2 host.
TEST (HostLv2, RecordedPresetChoiceSurvivesTheStateInterface)
{
    auto& host = lv2Host();
    ASSERT_NE (host.plugin, nullptr);
    // Under this key the state holds base64 text, which decodes to the binary form of XML that
    // JUCE processors write.
    const auto stateKey = host.urids.idOf ((juce::String (KAVEL_LV2_URI) + ":StateString").toRawUTF8());
    const auto xmlOf = [&] (SavedState& saved) -> std::unique_ptr<juce::XmlElement>
    {
        // A missing key creates an empty entry here, which decodes to no XML, so the callers check
        // the result for null.
        const auto& bytes = saved.values[stateKey].bytes;
        juce::MemoryBlock block;
        block.fromBase64Encoding (juce::String (bytes.data(), bytes.size()));
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    };
    // The choice names a file that need not exist on the machine running the test; it has to be
    // carried through all the same.
    const juce::String choice = "<RecordedPresets><Preset layer=\"1\" file=\"/nowhere/FluidR3_GM.sf2\" size=\"148398306\""
                                " hash=\"00112233445566ff\" bank=\"0\" program=\"48\" name=\"Strings\"/></RecordedPresets>";

    Lv2Instance a (host);
    ASSERT_TRUE (a.ready());
    a.run ({}, {}, nullptr);
    auto saved = a.save();
    auto xml = xmlOf (saved);
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("recordedPresets", choice);
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);
    const auto text = edited.toBase64Encoding();
    // The extra byte copies the terminating zero, which belongs to the stored string's size.
    saved.values[stateKey].bytes.assign (text.toRawUTF8(), text.toRawUTF8() + text.getNumBytesAsUTF8() + 1);
    ASSERT_TRUE (a.restore (saved));
    // Saving again after the restore makes the plug-in write the choice itself, so the next
    // instance receives its output and not the text edited by hand above.
    auto fromA = a.save();

    Lv2Instance b (host);
    ASSERT_TRUE (b.ready());
    ASSERT_TRUE (b.restore (fromA));
    auto fromB = b.save();
    const auto restored = xmlOf (fromB);
    ASSERT_NE (restored, nullptr);
    // The list is XML kept as text inside an attribute, so it is parsed once more. Comparing
    // elements ignores differences in layout, but with false the attributes must come in the same
    // order.
    const auto list = juce::parseXML (restored->getStringAttribute ("recordedPresets"));
    const auto wanted = juce::parseXML (choice);
    ASSERT_NE (list, nullptr);
    EXPECT_TRUE (list->isEquivalentTo (wanted.get(), false)) << list->toString();
}
