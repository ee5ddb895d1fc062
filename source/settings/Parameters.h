#pragma once

// Every parameter outside the effect rack: identifier, display name, range, default and kind,
// in the order hosts list them (the effect parameters follow "sampleProgram"). The enum `Param`
// is generated from the same list, so code names a parameter by a checked identifier and the
// processor resolves each one's value once. Plain C++: no JUCE module is needed here.

#include <array>
#include <cstddef>

enum class ParamKind
{
    real,
    integer,
    choice,
    toggle
};

struct ParamInfo
{
    const char* id;
    const char* name;
    ParamKind kind;
    float min, max, defaultValue;
    const char* choices; // '|'-separated, for choice parameters
};

#define KAVEL_LAYER_PARAMETERS(X, k, n, on, level)                                                   \
    X (stack##k##On, "Sound Layer " #n " Active", toggle, 0, 1, on, nullptr)                         \
    X (stack##k##Level, "Sound Layer " #n " Level", real, 0, 2, level, nullptr)                      \
    X (stack##k##Pan, "Sound Layer " #n " Pan", real, -1, 1, 0, nullptr)                             \
    X (stack##k##Tune, "Sound Layer " #n " Transpose", integer, -24, 24, 0, nullptr)                 \
    X (stack##k##Cut, "Sound Layer " #n " Low Pass", real, 80, 18000, 18000, nullptr)

#define KAVEL_LAYER_PRESET(X, k, n, preset) \
    X (stack##k##Preset, "Sound Layer " #n " Factory Sound", integer, 0, 499, preset, nullptr)

#define KAVEL_ARP_STEP(X, s, n)                                                                      \
    X (arpStep##s##On, "ARP Step " #n " Active", toggle, 0, 1, 1, nullptr)                           \
    X (arpStep##s##Pitch, "ARP Step " #n " Pitch", integer, -24, 24, 0, nullptr)                     \
    X (arpStep##s##Velocity, "ARP Step " #n " Velocity", real, 0, 100, 100, nullptr)

// X (identifier, name, kind, min, max, default, choices)
#define KAVEL_PARAMETERS(X)                                                                                     \
    X (wave, "Wave", real, 0, 3, 1, nullptr)                                                                    \
    X (cut, "Cutoff", real, 80, 18000, 2600, nullptr)                                                           \
    X (attack, "Attack", real, 0.002f, 4, 0.025f, nullptr)                                                      \
    X (release, "Release", real, 0.05f, 6, 0.8f, nullptr)                                                       \
    X (detune, "Detune", real, 0, 30, 9, nullptr)                                                               \
    X (lfo, "Motion", real, 0, 1, 0.12f, nullptr)                                                               \
    X (delay, "Delay", real, 0, 0.7f, 0.16f, nullptr)                                                           \
    X (gain, "Volume", real, 0, 1, 0.65f, nullptr)                                                              \
    X (engine, "Instrument Engine", choice, 0, 8, 0,                                                            \
       "Analog|Electric Keys|Bells|Plucked Strings|Organ|String Pad|Vocal Texture|Bass / Log Drum|Classic Sounds") \
    X (decay, "Decay", real, 0.05f, 8, 0.8f, nullptr)                                                           \
    X (sustain, "Sustain", real, 0, 1, 0.72f, nullptr)                                                          \
    X (tone, "Character", real, 0, 1, 0.45f, nullptr)                                                           \
    X (width, "Stereo Width", real, 0, 1, 0.75f, nullptr)                                                       \
    X (reverb, "Reverb", real, 0, 0.85f, 0.2f, nullptr)                                                         \
    X (chorus, "Chorus", real, 0, 0.8f, 0.15f, nullptr)                                                         \
    X (arp, "Arpeggiator", toggle, 0, 1, 0, nullptr)                                                            \
    X (layer0, "Layer 1", real, 0, 1, 1, nullptr)                                                               \
    X (layer1, "Layer 2", real, 0, 1, 0.55f, nullptr)                                                           \
    X (layer2, "Layer 3", real, 0, 1, 0.55f, nullptr)                                                           \
    X (layer3, "Layer 4", real, 0, 1, 0.55f, nullptr)                                                           \
    X (octave, "Octave", integer, -4, 4, -2, nullptr)                                                           \
    X (performancePitch, "Pitch Bend", real, -2, 2, 0, nullptr)                                                 \
    X (performanceMod, "Mod Wheel", real, 0, 1, 0, nullptr)                                                     \
    X (sampleProgram, "Instrument", integer, -1, 0, -1, nullptr)                                                \
    X (playMode, "Play Mode", choice, 0, 2, 0, "Poly|Mono|Legato")                                              \
    X (polyphony, "Polyphony", integer, 1, 24, 24, nullptr)                                                     \
    X (portamento, "Portamento", real, 0, 2000, 0, nullptr)                                                     \
    KAVEL_LAYER_PARAMETERS (X, 0, 1, 1, 1)                                                                      \
    KAVEL_LAYER_PARAMETERS (X, 1, 2, 0, 0.7f)                                                                   \
    KAVEL_LAYER_PRESET (X, 1, 2, 0)                                                                             \
    KAVEL_LAYER_PARAMETERS (X, 2, 3, 0, 0.7f)                                                                   \
    KAVEL_LAYER_PRESET (X, 2, 3, 12)                                                                            \
    KAVEL_LAYER_PARAMETERS (X, 3, 4, 0, 0.7f)                                                                   \
    KAVEL_LAYER_PRESET (X, 3, 4, 24)                                                                            \
    X (arpRate, "ARP Rate", choice, 0, 5, 2, "1/4|1/8|1/16|1/32|1/8 Triplet|1/16 Triplet")                     \
    X (arpMode, "ARP Direction", choice, 0, 3, 0, "Played|Up|Down|Up / Down")                                   \
    X (arpOctaves, "ARP Octaves", integer, 1, 3, 1, nullptr)                                                    \
    X (arpLength, "ARP Length", integer, 1, 16, 16, nullptr)                                                    \
    X (arpGate, "ARP Gate", real, 5, 95, 80, nullptr)                                                           \
    X (arpSwing, "ARP Swing", real, 0, 60, 0, nullptr)                                                          \
    KAVEL_ARP_STEP (X, 0, 1) KAVEL_ARP_STEP (X, 1, 2) KAVEL_ARP_STEP (X, 2, 3) KAVEL_ARP_STEP (X, 3, 4)         \
    KAVEL_ARP_STEP (X, 4, 5) KAVEL_ARP_STEP (X, 5, 6) KAVEL_ARP_STEP (X, 6, 7) KAVEL_ARP_STEP (X, 7, 8)         \
    KAVEL_ARP_STEP (X, 8, 9) KAVEL_ARP_STEP (X, 9, 10) KAVEL_ARP_STEP (X, 10, 11) KAVEL_ARP_STEP (X, 11, 12)    \
    KAVEL_ARP_STEP (X, 12, 13) KAVEL_ARP_STEP (X, 13, 14) KAVEL_ARP_STEP (X, 14, 15) KAVEL_ARP_STEP (X, 15, 16) \
    X (customEnvelope, "Custom Envelope", toggle, 0, 1, 0, nullptr)

enum class Param : int
{
#define KAVEL_PARAM_ENUM(identifier, name, kind, min, max, def, choices) identifier,
    KAVEL_PARAMETERS (KAVEL_PARAM_ENUM)
#undef KAVEL_PARAM_ENUM
};

inline constexpr ParamInfo paramTable[] = {
#define KAVEL_PARAM_INFO(identifier, name, kind, min, max, def, choices) \
    { #identifier, name, ParamKind::kind, (float) (min), (float) (max), (float) (def), choices },
    KAVEL_PARAMETERS (KAVEL_PARAM_INFO)
#undef KAVEL_PARAM_INFO
};

inline constexpr int paramCount = (int) (sizeof (paramTable) / sizeof (paramTable[0]));

constexpr const ParamInfo& paramInfo (Param p) { return paramTable[(int) p]; }
constexpr const char* paramId (Param p) { return paramTable[(int) p].id; }

// The effect parameters are listed to hosts right after this one.
inline constexpr Param lastBeforeEffects = Param::sampleProgram;

// The four sound layers' mix columns.
enum class LayerField
{
    on,
    level,
    pan,
    tune,
    cut,
    preset // layers 2 to 4 only
};

inline constexpr int layerCount = 4;

constexpr Param layerParam (int layer, LayerField field)
{
    // Layer 1 has no preset column, so layers 2-4 start one further on each.
    const int first = (int) Param::stack0On + (layer == 0 ? 0 : 5 + (layer - 1) * 6);
    return (Param) (first + (int) field);
}

inline constexpr int arpStepCount = 16;
constexpr Param arpStepOn (int step) { return (Param) ((int) Param::arpStep0On + 3 * step); }
constexpr Param arpStepPitch (int step) { return (Param) ((int) Param::arpStep0Pitch + 3 * step); }
constexpr Param arpStepVelocity (int step) { return (Param) ((int) Param::arpStep0Velocity + 3 * step); }

// The 20 values a stored sound keeps, in its own order, and its three performance values.
inline constexpr std::array<Param, 20> soundParams {
    Param::engine, Param::wave, Param::cut, Param::attack, Param::decay, Param::sustain, Param::release,
    Param::detune, Param::lfo, Param::delay, Param::reverb, Param::tone, Param::width, Param::chorus,
    Param::gain, Param::layer0, Param::layer1, Param::layer2, Param::layer3, Param::arp
};
inline constexpr std::array<Param, 3> performanceParams { Param::playMode, Param::polyphony, Param::portamento };

// Choices of "engine".
namespace Engine
{
enum : int
{
    analog,
    electricKeys,
    bells,
    pluckedStrings,
    organ,
    stringPad,
    vocalTexture,
    bassLogDrum,
    classicSounds // the recorded-instrument bank player; the others are synthesis engines
};
inline constexpr int lastSynthesis = bassLogDrum;
} // namespace Engine

// Choices of "playMode".
namespace PlayMode
{
enum : int
{
    poly,
    mono,
    legato
};
} // namespace PlayMode

inline constexpr int synthesisVoiceCount = 24; // per sound layer; "polyphony" tops out here
inline constexpr int bankVoiceLimit = 192;     // voices one SoundFont bank may play at once
inline constexpr int factorySoundCount = 500;
