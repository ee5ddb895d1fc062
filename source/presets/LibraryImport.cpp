/*
 * Reads a library file into records and appends them to the user library, all or nothing. The
 * bytes pass size and UTF-8 checks, then checkText bounds and repairs the text before the JSON
 * parser sees it, and a PresetReader lays each parsed preset over a default record. The records
 * gather in a local list, and the shared library is locked and changed only once the last one has
 * been read. The exporter reaches checkText through LibraryFile::refusal, so a limit changed here
 * applies to writing as well as reading.
 */
#include "LibraryFile.h"

#include "settings/Parameters.h"
#include "presets/FactoryTable.h"
#include "presets/PresetMetadata.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Our files nest four deep; the framework's parser recurses once per level.
constexpr int maxNesting = 16;
// The parser accumulates a number's leading digits in 64 bits and an exponent in an int.
constexpr int maxIntegerDigits = 15;
constexpr int maxExponentDigits = 4;
// Larger magnitudes are refused, as the plug-in state refuses them: near the float limit
// they are no setting anyone meant.
constexpr double maxMagnitude = 3.0e38;
// Parsed JSON takes many times the room of its text, and every preset becomes a full record,
// so the counts are bounded before parsing: a real preset holds 6 objects and about 200
// values, and a few megabytes of "{}," must not become millions of records.
constexpr int maxObjects = 8 * (LibraryFile::maxPresets + 1);
// Comes to 4,000,000. checkText counts commas outside strings, so the figure is a close estimate:
// a list of three values counts as two.
constexpr juce::int64 maxValues = 400 * (juce::int64) LibraryFile::maxPresets;

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

void appendUtf8 (std::string& out, juce::juce_wchar c)
{
    // A UTF-8 character takes at most four bytes. The writer advances as it writes, but the bytes
    // are taken from the start of the array.
    char bytes[8] {};
    juce::CharPointer_UTF8 writer (bytes);
    writer.write (c);
    out.append (bytes, (size_t) juce::CharPointer_UTF8::getBytesRequiredFor (c));
}

// Reads exactly four hex digits from `at`, so "d83d" gives 0xd83d. On false, `value` may hold a
// partial result and must not be used.
bool hex4 (const std::string& text, size_t at, juce::juce_wchar& value)
{
    if (at + 4 > text.size())
        return false;
    value = 0;
    for (size_t i = at; i < at + 4; ++i)
    {
        // The cast through unsigned char keeps bytes above 0x7f from turning into negative
        // characters.
        const int digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[i]);
        if (digit < 0)
            return false;
        value = (value << 4) | (juce::juce_wchar) digit;
    }
    return true;
}

bool isDigit (char c) { return c >= '0' && c <= '9'; }

juce::String tooLargeForALibrary()
{
    return "is too large for a library (more than " + juce::String (LibraryFile::maxFileBytes / (1024 * 1024)) + " MB)";
}

juce::String tooManyPresets()
{
    return "is too large for a library (more than " + juce::String (LibraryFile::maxPresets) + " presets)";
}

// What the framework's JSON parser cannot be trusted with is caught here, before it sees the
// text: nesting deep enough to exhaust the stack, digit runs that overflow its integer
// arithmetic, and a '-' it would read a quote or bracket after as if it were a digit. The
// parser also turns an escaped surrogate pair (how JSON writers, ours included, store
// characters beyond U+FFFF) into two broken characters, so pairs are replaced here by the
// character itself and lone halves by U+FFFD. Strings are followed exactly as the parser
// follows them, in double or single quotes with backslash escapes.
struct TextCheck
{
    // The text to parse in place of the original; complete only when `problem` is empty.
    std::string prepared;
    // Words that continue "The file ...", without the final full stop, because readLibrary and the
    // exporter each build their own sentence around them.
    juce::String problem;
    // Kept apart from `problem` so that readLibrary can report a JSON error first.
    bool textAfterRoot = false;
};

// One pass over the bytes with three states: inside a string, outside one, and after the root has
// closed. Bytes are copied to the output as they are judged, and the first problem ends the scan.
// Grammar is left to the parser, so an unclosed string or a missing colon passes here.
TextCheck checkText (const std::string& text)
{
    TextCheck check;
    auto& out = check.prepared;
    // The output never outgrows the input: a surrogate pair shrinks from 12 bytes to 4, and a lone
    // half from 6 to 3.
    out.reserve (text.size());

    int depth = 0, objects = 0;
    juce::int64 values = 0;
    bool rootClosed = false;
    // Zero outside strings, otherwise the character that opened the string. Only the same
    // character closes it, so an apostrophe inside double quotes is plain text.
    char quote = 0;

    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];

        if (quote != 0)
        {
            if (c == '\\')
            {
                juce::juce_wchar first = 0, second = 0;
                if (i + 1 < text.size() && text[i + 1] == 'u' && hex4 (text, i + 2, first)
                    && first >= 0xd800 && first <= 0xdfff)
                {
                    // The first escape fills bytes i to i + 5, so the second must start at i + 6
                    // with its digits at i + 8. Only a high half followed by a low half makes a
                    // pair.
                    const bool pair = first <= 0xdbff && i + 7 < text.size() && text[i + 6] == '\\'
                                      && text[i + 7] == 'u' && hex4 (text, i + 8, second)
                                      && second >= 0xdc00 && second <= 0xdfff;
                    if (pair)
                    {
                        appendUtf8 (out, 0x10000 + ((first - 0xd800) << 10) + (second - 0xdc00));
                        // Eleven here and one from the loop step over the 12 bytes of the pair.
                        i += 11;
                    }
                    else
                    {
                        appendUtf8 (out, 0xfffd);
                        i += 5;
                    }
                    continue;
                }

                out += c;
                if (i + 1 < text.size())
                    out += text[++i];
                continue;
            }

            if (c == quote)
                quote = 0;
            out += c;
            continue;
        }

        out += c;

        if (rootClosed)
        {
            // Nothing after the root is checked further, since readLibrary refuses a file with
            // such text whatever it holds. Trailing white space is allowed.
            if (! juce::CharacterFunctions::isWhitespace (c))
                check.textAfterRoot = true;
            continue;
        }

        if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '{' || c == '[')
        {
            // The root counts as level 1, so 16 open brackets pass and the 17th is refused.
            if (++depth > maxNesting)
            {
                check.problem = "is nested too deeply to be a library";
                return check;
            }
            // The root object is counted too. This bound is coarse; readLibrary checks the exact
            // number of presets after parsing.
            if (c == '{' && ++objects > maxObjects)
            {
                check.problem = tooManyPresets();
                return check;
            }
        }
        else if (c == ',')
        {
            if (++values > maxValues)
            {
                check.problem = "is too large for a library (too many values)";
                return check;
            }
        }
        else if (c == '}' || c == ']')
        {
            // Brackets are only counted, not matched by kind; a '{' closed by ']' is left for the
            // parser to report.
            rootClosed = --depth <= 0;
        }
        else if (c == '-')
        {
            // This covers the sign of an exponent as well: in 1e-5 the '-' is followed by a digit
            // and passes.
            if (i + 1 >= text.size() || ! isDigit (text[i + 1]))
            {
                check.problem = "is not valid JSON (a '-' without a number)";
                return check;
            }
        }
        else if (isDigit (c))
        {
            // Takes the whole run of digits at once, since the limits apply to its length.
            size_t end = i;
            while (end < text.size() && isDigit (text[end]))
                ++end;

            // The characters before the run tell which part of a number it is. In 1.25e-07, "1" is
            // the integer part, "25" follows a '.' and is the fraction, and "07" follows "e-" and
            // is the exponent.
            const char before = i > 0 ? text[i - 1] : 0;
            const char twoBefore = i > 1 ? text[i - 2] : 0;
            const bool fraction = before == '.';
            const bool exponent = before == 'e' || before == 'E'
                                  || ((before == '+' || before == '-') && (twoBefore == 'e' || twoBefore == 'E'));
            const auto length = (int) (end - i);

            // Fractions may have any length. An integer part of 15 digits passes and one of 16
            // does not; an exponent may have four. Leading zeros count.
            if (! fraction && length > (exponent ? maxExponentDigits : maxIntegerDigits))
            {
                check.problem = "holds a number with too many digits";
                return check;
            }

            // The first digit was already copied above, so the copy starts one later. Setting i to
            // the last digit makes the loop resume after the run; otherwise its tail would be
            // measured again as a new number.
            out.append (text, i + 1, end - i - 1);
            i = end - 1;
        }
    }
    return check;
}

//==============================================================================
// Reading one preset object into a record.
struct PresetReader
{
    int position = 0; // counted from 1, for messages
    // Set only once a valid "name" has been read, so messages never show the fallback name as if
    // it were in the file.
    juce::String name;
    // A full sentence that names the preset, unlike the fragment in TextCheck.
    juce::String problem;

    // Gives for example: Preset 3 ("Warm Pad"). Names beyond 40 characters are cut, and an unnamed
    // preset is known by its position alone.
    juce::String where() const
    {
        auto text = "Preset " + juce::String (position);
        if (name.isNotEmpty())
            text << " (" << quoted (name.length() > 40 ? name.substring (0, 40) + "..." : name) << ")";
        return text;
    }

    // Always returns false, so a caller can record the problem and leave in one statement.
    bool fail (const juce::String& member, const juce::String& what)
    {
        problem = where() + ": " + member + " " + what + ".";
        return false;
    }

    // Booleans do not count as numbers here, so true in place of a parameter value is refused.
    static bool isNumber (const juce::var& value)
    {
        return value.isInt() || value.isInt64() || value.isDouble();
    }

    // Leaves `out` unchanged on failure. The magnitude limit lies below the largest float, so the
    // narrowing cannot produce infinity.
    bool readFloat (const juce::var& value, const juce::String& member, float& out)
    {
        if (! isNumber (value))
            return fail (member, "must be a number");
        const double d = value;
        if (! std::isfinite (d) || std::abs (d) > maxMagnitude)
            return fail (member, "is out of range");
        out = (float) d;
        return true;
    }

    // `out` is borrowed from `value` and stays valid only while the parsed document is alive.
    bool readObject (const juce::var& value, const juce::String& member, juce::DynamicObject*& out)
    {
        out = value.getDynamicObject();
        if (out == nullptr || value.isArray())
            return fail (member, "must be an object");
        return true;
    }

    // The map becomes exactly the object's entries, as it was written.
    bool readMap (const juce::var& value, const juce::String& member, std::map<juce::String, float>& map)
    {
        juce::DynamicObject* object = nullptr;
        if (! readObject (value, member, object))
            return false;
        // Collected in a local map and moved at the end, so a bad entry leaves `map` untouched.
        // Default entries do not survive: "fx": {} gives an empty map, whereas a preset without
        // "fx" keeps the defaults.
        std::map<juce::String, float> entries;
        for (const auto& property : object->getProperties())
        {
            float number = 0.0f;
            if (! readFloat (property.value, quoted (property.name.toString()) + " in " + member, number))
                return false;
            entries[property.name.toString()] = number;
        }
        map = std::move (entries);
        return true;
    }

    // Starts from the defaults and overwrites what the preset holds, stopping at the first bad
    // member. Unknown members are ignored. After false, `sound` may be half filled and must be
    // discarded.
    bool read (const juce::var& preset, const juce::String& fallbackName, const StoredSound& defaults, StoredSound& sound)
    {
        auto* object = preset.getDynamicObject();
        if (object == nullptr || preset.isArray())
        {
            problem = where() + " is not an object.";
            return false;
        }
        const auto& members = object->getProperties();

        sound = defaults;
        sound.name = fallbackName;
        if (const auto* value = members.getVarPointer ("name"))
        {
            if (! value->isString())
                return fail (quoted ("name"), "must be text");
            sound.name = name = value->toString();
        }

        if (const auto* value = members.getVarPointer ("category"))
        {
            if (! value->isString())
                return fail (quoted ("category"), "must be text");
            sound.category = value->toString();
        }
        else
        {
            // Depends on the name, so this must come after the name is read. A category that is
            // present but empty is kept as it is.
            sound.category = KavelPresetMetadata::classifyText (sound.name);
            if (sound.category.isEmpty())
                sound.category = "User Sounds";
        }

        if (const auto* value = members.getVarPointer ("customEnvelope"))
        {
            // Numbers are accepted as well: 1 means true, 0 and 0.5 mean false.
            if (value->isBool())
                sound.customEnvelope = (bool) *value;
            else if (isNumber (*value))
                sound.customEnvelope = (double) *value > 0.5;
            else
                return fail (quoted ("customEnvelope"), "must be true or false");
        }

        if (const auto* value = members.getVarPointer ("editModulation"))
        {
            if (! readFloat (*value, quoted ("editModulation"), sound.editModulation))
                return false;
            // Applied as a 0..1 host value, not through a parameter range.
            sound.editModulation = juce::jlimit (0.0f, 1.0f, sound.editModulation);
        }

        if (const auto* value = members.getVarPointer ("sampleProgram"))
        {
            if (! isNumber (*value))
                return fail (quoted ("sampleProgram"), "must be a number");
            const double d = *value;
            // The range is tested before the cast because converting a double that does not fit
            // into an int is undefined behaviour.
            if (! std::isfinite (d) || d < (double) std::numeric_limits<int>::min() || d > (double) std::numeric_limits<int>::max())
                return fail (quoted ("sampleProgram"), "is out of range");
            if (d != std::floor (d))
                return fail (quoted ("sampleProgram"), "must be a whole number");
            sound.sampleProgram = (int) d;
        }

        if (const auto* value = members.getVarPointer ("parameters"))
        {
            juce::DynamicObject* values = nullptr;
            if (! readObject (*value, quoted ("parameters"), values))
                return false;
            // Looks up the same 20 identifiers the exporter writes. A missing one keeps its
            // default and an unknown one is ignored.
            for (int i = 0; i < 20; ++i)
                if (const auto* entry = values->getProperties().getVarPointer (paramId (soundParams[(size_t) i])))
                    if (! readFloat (*entry, quoted (paramId (soundParams[(size_t) i])) + " in \"parameters\"", sound.parameters[(size_t) i]))
                        return false;
        }

        if (const auto* value = members.getVarPointer ("performance"))
        {
            juce::DynamicObject* values = nullptr;
            if (! readObject (*value, quoted ("performance"), values))
                return false;
            // Merged value by value like the parameters, not replaced as a whole like the maps
            // below.
            for (int i = 0; i < 3; ++i)
                if (const auto* entry = values->getProperties().getVarPointer (paramId (performanceParams[(size_t) i])))
                    if (! readFloat (*entry, quoted (paramId (performanceParams[(size_t) i])) + " in \"performance\"", sound.performance[(size_t) i]))
                        return false;
        }

        if (const auto* value = members.getVarPointer ("recordedPresets"))
        {
            if (! value->isString())
                return fail (quoted ("recordedPresets"), "must be text");
            // Longer text is cut to 65536 characters without a message rather than refused.
            sound.recordedPresets = value->toString().substring (0, 65536);
        }

        const std::pair<const char*, std::map<juce::String, float>*> maps[] = {
            { "fx", &sound.fx }, { "layers", &sound.layers }, { "arpeggiator", &sound.arpeggiator }
        };
        for (const auto& [key, map] : maps)
            if (const auto* value = members.getVarPointer (key))
                if (! readMap (*value, quoted (key), *map))
                    return false;

        return true;
    }
};

// Reads the whole file into records, or says what is wrong with it.
bool readLibrary (const juce::File& file, const StoredSound& defaults, std::vector<StoredSound>& sounds, juce::String& message)
{
    const auto fileName = quoted (file.getFileName());

    if (file.isDirectory())
    {
        message = fileName + " is a folder, not a library file.";
        return false;
    }
    if (! file.existsAsFile())
    {
        message = "The library file " + fileName + " does not exist.";
        return false;
    }

    // Read at most one byte beyond the limit: a device or a growing file has no reliable size.
    juce::MemoryBlock bytes;
    {
        juce::FileInputStream stream (file);
        if (! stream.openedOk())
        {
            message = "The library file " + fileName + " could not be read.";
            return false;
        }
        stream.readIntoMemoryBlock (bytes, (ssize_t) LibraryFile::maxFileBytes + 1);
    }

    // Returns false for the same reason as PresetReader::fail: each check can report and leave at
    // once.
    const auto fileProblem = [&] (const juce::String& problem)
    {
        message = "The file " + fileName + " " + problem + ".";
        return false;
    };

    if ((juce::int64) bytes.getSize() > LibraryFile::maxFileBytes)
        return fileProblem (tooLargeForALibrary());
    if (bytes.getSize() == 0)
        return fileProblem ("is empty");

    const auto* data = static_cast<const char*> (bytes.getData());
    size_t size = bytes.getSize();
    // Skips a UTF-8 byte order mark, which would otherwise stand before the opening bracket.
    if (size >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0)
    {
        data += 3;
        size -= 3;
    }
    // A zero byte would end the JUCE string early and hide whatever follows it, so it is refused
    // along with malformed UTF-8.
    if (std::memchr (data, 0, size) != nullptr || ! juce::CharPointer_UTF8::isValidString (data, (int) size))
        return fileProblem ("is not UTF-8 text");

    const auto check = checkText (std::string (data, size));
    if (check.problem.isNotEmpty())
        return fileProblem (check.problem);

    juce::var root;
    // Parses the prepared text, not the raw bytes; the limits and the surrogate repair hold only
    // for that copy.
    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (check.prepared.data(), (int) check.prepared.size()), root);
    if (parsed.failed())
        return fileProblem ("is not valid JSON (" + parsed.getErrorMessage() + ")");
    if (check.textAfterRoot)
        return fileProblem ("has text after the end of the library");

    auto* object = root.getDynamicObject();
    if (object == nullptr || root.isArray())
        return fileProblem ("is not a Kavel library (it holds no library object)");
    const auto& members = object->getProperties();

    const auto* format = members.getVarPointer ("format");
    if (format == nullptr || ! format->isString() || format->toString() != LibraryFile::formatTag)
        return fileProblem ("is not a Kavel library (its format is not \"" + juce::String (LibraryFile::formatTag) + "\")");

    const auto* version = members.getVarPointer ("version");
    if (version == nullptr)
        return fileProblem ("has no library version");
    if (! PresetReader::isNumber (*version))
        return fileProblem ("has a library version that is not a number");
    // Compared as doubles, so 1 and 1.0 are both accepted. Of the others, 2 is reported as newer,
    // and 0 or -1 as unknown.
    if ((double) *version != (double) LibraryFile::version)
    {
        const double number = *version;
        if (std::isfinite (number) && number > LibraryFile::version)
            return fileProblem ("has library version " + version->toString() + ", newer than this instrument reads (version "
                                + juce::String (LibraryFile::version) + ")");
        return fileProblem ("has an unknown library version (" + version->toString() + ")");
    }

    const auto* presets = members.getVarPointer ("presets");
    if (presets == nullptr)
        return fileProblem ("has no \"presets\" list");
    if (! presets->isArray())
        return fileProblem ("has a \"presets\" member that is not a list");
    // Refusing an empty list means a successful read yields at least one sound, which the messages
    // in importSolvaneLibrary rely on.
    if (presets->size() == 0)
        return fileProblem ("holds no presets");
    // Needed besides the object count, since list entries that are not objects escape that one.
    if (presets->size() > LibraryFile::maxPresets)
        return fileProblem (tooManyPresets());

    std::vector<StoredSound> read;
    read.reserve ((size_t) presets->size());
    // Every preset without a name gets the file's name, so several in one file share it.
    const auto fallbackName = file.getFileNameWithoutExtension();
    for (int i = 0; i < presets->size(); ++i)
    {
        PresetReader reader;
        reader.position = i + 1;
        StoredSound sound;
        if (! reader.read ((*presets)[i], fallbackName, defaults, sound))
        {
            message = "The file " + fileName + " was not added. " + reader.problem;
            return false;
        }
        read.push_back (std::move (sound));
    }

    // `sounds` is assigned only here, after the last preset has passed.
    sounds = std::move (read);
    return true;
}

const std::map<juce::String, int>& factoryIndexByName()
{
    // Built on the first call and kept, so checking a large bank does not walk the factory table
    // once per preset.
    static const auto index = []
    {
        std::map<juce::String, int> names;
        for (int i = 0; i < (int) patches.size(); ++i)
            names.emplace (patches[(size_t) i].name, i);
        return names;
    }();
    return index;
}

juce::String presetCount (int count)
{
    return count == 1 ? juce::String ("1 preset") : juce::String (count) + " presets";
}
} // namespace

// The count comes from the caller because the text is not parsed here. The two cheap tests run
// before the scan of the whole text.
juce::String LibraryFile::refusal (const char* utf8, size_t size, int presetCount)
{
    if ((juce::int64) size > maxFileBytes)
        return tooLargeForALibrary();
    if (presetCount > maxPresets)
        return tooManyPresets();
    return checkText (std::string (utf8, size)).problem;
}

// Floats are compared exactly, so a preset that differs from an installed one by the smallest step
// in a single value counts as new.
bool sameSound (const StoredSound& a, const StoredSound& b)
{
    return a.name == b.name && a.category == b.category && a.parameters == b.parameters && a.fx == b.fx
           && a.sampleProgram == b.sampleProgram && a.performance == b.performance && a.layers == b.layers
           && a.arpeggiator == b.arpeggiator && a.customEnvelope == b.customEnvelope && a.editModulation == b.editModulation
           && a.recordedPresets == b.recordedPresets;
}

bool importSolvaneLibrary (UserLibrary userLibrary, const juce::File& file, juce::String& message, bool skipKnownSounds)
{
    std::vector<StoredSound> sounds;
    // Reading and checking happen before the lock is taken, so a slow disk does not hold up other
    // users of the library. Factory sound 0 supplies whatever a preset leaves out.
    if (! readLibrary (file, userLibrary.factorySound (0), sounds, message))
        return false;

    int added = 0;
    {
        const juce::ScopedLock lock (userLibrary.lock);
        auto& library = userLibrary.sounds;
        const size_t oldCount = library.size();

        // Records are matched by name first; only a name match needs the full comparison.
        std::multimap<juce::String, size_t> knownByName;
        const auto isKnown = [&] (const StoredSound& sound)
        {
            const auto& factory = factoryIndexByName();
            if (const auto found = factory.find (sound.name); found != factory.end()
                && sameSound (sound, userLibrary.factorySound (found->second)))
                return true;
            // Several installed sounds may share a name, so each of them is compared.
            const auto [first, last] = knownByName.equal_range (sound.name);
            for (auto it = first; it != last; ++it)
                if (sameSound (sound, library[it->second]))
                    return true;
            return false;
        };

        if (skipKnownSounds)
            for (size_t i = 0; i < oldCount; ++i)
                knownByName.emplace (library[i].name, i);

        library.reserve (oldCount + sounds.size());
        for (auto& sound : sounds)
        {
            if (skipKnownSounds)
            {
                if (isKnown (sound))
                    continue;
                // Must come before the push_back: size() is still the index the sound is about to
                // get, and its name has not been moved away. Recording it makes a second copy
                // later in the same file count as known.
                knownByName.emplace (sound.name, library.size());
            }
            library.push_back (std::move (sound));
            ++added;
        }
    }

    // Moving records out does not change the length of `sounds`. With 5 read and 3 added, 2 were
    // skipped, and the message reads "3 presets added; 2 presets were already installed."
    const int skipped = (int) sounds.size() - added;
    // Counted once per import, however many sounds were added, and only after they are in place.
    if (added > 0)
        ++userLibrary.revision;

    if (added == 0)
        message = skipped == 1 ? juce::String ("Nothing added: the preset is already installed.")
                               : "Nothing added: all " + juce::String (skipped) + " presets are already installed.";
    else if (skipped > 0)
        message = presetCount (added) + " added; " + presetCount (skipped) + (skipped == 1 ? " was" : " were") + " already installed.";
    else
        message = presetCount (added) + " added.";
    // Finding that everything is already installed is a success too.
    return true;
}
