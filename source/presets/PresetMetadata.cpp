#include "PresetMetadata.h"

#include <initializer_list>

namespace
{
struct Family
{
    const char* name;
    std::initializer_list<const char*> keywords;
};

// Tried in this order; the first keyword found decides, which settles the overlaps.
const Family families[] = {
    { "Drums & Percussion", { "drum", "percussion", "djembe", "conga", "bongo", "shaker", "rhythm", "cymbal", "snare", "kick" } },
    { "Saxophone", { "sax" } },
    { "Brass", { "brass", "trumpet", "trombone", "horn", "tuba" } },
    { "Flute & Woodwinds", { "flute", "woodwind", "piccolo", "reed", "clarinet", "oboe", "bassoon", "winds" } },
    { "Choirs & Vocals", { "choir", "vocal", "voice", "chant" } },
    { "Guitars", { "guitar", "nylon", "acoustic steel" } },
    { "Pianos", { "piano", "grand" } },
    { "Organs", { "organ" } },
    { "Keys", { "keys", "clav", "electric piano" } },
    { "Mallets & Kalimba", { "kalimba", "lamellophone", "mallet", "marimba", "vibraphone", "xylophone" } },
    { "Bells", { "bell", "chime", "celesta" } },
    { "Bass", { "bass", "low end" } },
    { "Plucked Strings", { "plucked", "pluck", "harp", "sitar", "kora", "lute" } },
    { "Strings", { "string", "violin", "cello", "viola" } },
    { "Pads & Atmospheres", { "pad", "ambient", "atmosphere", "texture", "cinematic" } },
    { "Synth", { "synth", "analog", "lead", "sequence" } },
};
} // namespace

juce::String KavelPresetMetadata::classifyText (const juce::String& text)
{
    const auto lower = text.toLowerCase();
    for (const auto& family : families)
        for (const auto* keyword : family.keywords)
            if (lower.contains (keyword))
                return family.name;
    return {};
}

juce::String KavelPresetMetadata::cleanName (const juce::String& name)
{
    static const juce::String separators (" _-:.");
    auto cleaned = name.trim();
    while (cleaned.startsWithIgnoreCase ("nuz")
           && (cleaned.length() == 3 || separators.containsChar (cleaned[3])))
    {
        cleaned = cleaned.substring (3);
        int skip = 0;
        while (skip < cleaned.length() && separators.containsChar (cleaned[skip]))
            ++skip;
        cleaned = cleaned.substring (skip);
    }
    return cleaned;
}
