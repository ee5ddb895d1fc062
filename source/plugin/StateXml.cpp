/*
 * Decides whether a text is well-formed in a narrow subset of XML: an optional declaration, then
 * one root element with nested elements, attributes, character data, comments and CDATA.
 * isPlainStateXml() makes a single forward pass with a Scanner and keeps a stack of the open
 * elements to match closing tags and limit the depth. It builds no document, and the first thing
 * outside the subset ends the pass with false.
 */
#include "plugin/StateXml.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <vector>

namespace
{
// A cursor over text it does not own. The steps that return bool may leave the cursor part-way
// when they fail, so a failure there is meant to end the whole check; skip() and name() stay where
// they were.
struct Scanner
{
    const char* at;
    const char* end;

    bool done() const { return at >= end; }
    char peek() const { return done() ? '\0' : *at; }

    bool skip (const char* literal)
    {
        const auto n = std::strlen (literal);
        // The remaining length is compared first, so memcmp never reads beyond end.
        if ((size_t) (end - at) < n || std::memcmp (at, literal, n) != 0)
            return false;
        at += n;
        return true;
    }

    // Moves past the next occurrence of the literal; false when it never comes.
    bool skipPast (const char* literal)
    {
        const auto n = std::strlen (literal);
        for (; (size_t) (end - at) >= n; ++at)
            if (std::memcmp (at, literal, n) == 0)
            {
                at += n;
                return true;
            }
        return false;
    }

    void skipSpace()
    {
        while (! done() && (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n'))
            ++at;
    }

    static bool isNameStart (unsigned char c)
    {
        // Only ASCII letters pass, so a name with a byte of a multi-byte UTF-8 character is
        // refused.
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
    }

    static bool isNameChar (unsigned char c)
    {
        return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }

    bool name (const char*& start, size_t& length)
    {
        start = at;
        if (done() || ! isNameStart ((unsigned char) *at))
            return false;
        while (! done() && isNameChar ((unsigned char) *at))
            ++at;
        length = (size_t) (at - start);
        return true;
    }

    // "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" or a numeric character reference.
    bool entity()
    {
        // The cursor must be on the '&' when this is called. Each name is matched with its
        // semicolon, so "&amp" without one fails.
        ++at; // '&'
        for (const char* named : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            if (skip (named))
                return true;
        if (! skip ("#"))
            return false;
        const bool hex = skip ("x");
        juce::uint32 value = 0;
        int digits = 0;
        for (; ! done() && *at != ';'; ++at, ++digits)
        {
            const int digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *at);
            // A ninth digit is refused, leading zeros included, so value cannot overflow: eight
            // hex digits just fill 32 bits. "&#x41;" gives 4 * 16 + 1 = 65.
            if (digit < 0 || (! hex && digit > 9) || digits >= 8)
                return false;
            value = value * (hex ? 16u : 10u) + (juce::uint32) digit;
        }
        if (! skip (";") || digits == 0)
            return false;
        // Zero, values beyond the last Unicode code point and the UTF-16 surrogates are not
        // characters.
        return value != 0 && value <= 0x10ffff && (value < 0xd800 || value > 0xdfff);
    }

    bool quotedValue()
    {
        const char quote = peek();
        if (quote != '"' && quote != '\'')
            return false;
        ++at;
        while (! done() && *at != quote)
        {
            // A raw '<' is not allowed inside a value, while the other kind of quote is.
            if (*at == '<')
                return false;
            if (*at == '&')
            {
                if (! entity())
                    return false;
            }
            else
            {
                ++at;
            }
        }
        return skip (quote == '"' ? "\"" : "'");
    }

    // Whitespace and comments between the top-level parts.
    bool skipMisc()
    {
        for (;;)
        {
            skipSpace();
            // Anything that is not a comment ends the run successfully, the end of the text
            // included; only an unclosed comment fails.
            if (! skip ("<!--"))
                return true;
            if (! skipPast ("-->"))
                return false;
        }
    }
};
} // namespace

bool isPlainStateXml (const char* text, int length)
{
    if (text == nullptr || length <= 0)
        return false;
    // The text needs no terminator, but a zero byte within length ends it. If that is the first
    // byte, size is 0, no root is seen and the result is false.
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, (size_t) length));
    const int size = zero != nullptr ? (int) (zero - text) : length;
    if (! juce::CharPointer_UTF8::isValidString (text, size))
        return false;

    Scanner in { text, text + size };
    // The declaration counts only at the very first byte, and its contents are not examined.
    if (in.skip ("<?xml") && ! in.skipPast ("?>"))
        return false;
    if (! in.skipMisc())
        return false;

    // The names point into text rather than being copied.
    struct Open { const char* name; size_t length; };
    std::vector<Open> open;
    bool rootSeen = false;

    while (! in.done())
    {
        if (open.empty())
        {
            // Spaces and comments around the root are consumed by skipMisc(), so whatever is left
            // here must be the start of the one root.
            if (rootSeen || in.peek() != '<')
                return false;
        }
        else if (in.peek() != '<')
        {
            // Character data up to the next tag.
            while (! in.done() && in.peek() != '<')
            {
                if (in.peek() != '&')
                    ++in.at;
                else if (! in.entity())
                    return false;
            }
            continue;
        }

        // Comments and CDATA are tried before tags, because "<!" would otherwise be read as a
        // start tag with a bad name.
        if (! open.empty() && in.skip ("<!--"))
        {
            if (! in.skipPast ("-->"))
                return false;
            continue;
        }
        if (! open.empty() && in.skip ("<![CDATA["))
        {
            if (! in.skipPast ("]]>"))
                return false;
            continue;
        }
        if (in.skip ("</"))
        {
            const char* name = nullptr;
            size_t nameLength = 0;
            // A closing tag must name the innermost open element: in "<a><b></a>" the stack ends
            // with b, so "a" is refused.
            if (open.empty() || ! in.name (name, nameLength) || nameLength != open.back().length
                || std::memcmp (name, open.back().name, nameLength) != 0)
                return false;
            in.skipSpace();
            if (! in.skip (">"))
                return false;
            open.pop_back();
            if (open.empty() && ! in.skipMisc())
                return false;
            continue;
        }

        ++in.at; // '<'
        Open element {};
        // A document type or a processing instruction fails here, since '!' and '?' cannot start a
        // name.
        if (! in.name (element.name, element.length))
            return false;
        for (;;)
        {
            // Noted before the space is skipped, because an attribute needs space in front of it:
            // <a b="1"c="2"> is refused at c.
            const bool spaced = in.peek() == ' ' || in.peek() == '\t' || in.peek() == '\r' || in.peek() == '\n';
            in.skipSpace();
            if (in.skip ("/>"))
            {
                // An element closed in its own tag is never pushed, so it does not count towards
                // the depth limit.
                rootSeen = true;
                if (open.empty() && ! in.skipMisc())
                    return false;
                break;
            }
            if (in.skip (">"))
            {
                // Checked before the push, so the stack never holds more than maxStateDepth
                // elements.
                if ((int) open.size() >= maxStateDepth)
                    return false;
                open.push_back (element);
                rootSeen = true;
                break;
            }
            const char* attribute = nullptr;
            size_t attributeLength = 0;
            if (! spaced || ! in.name (attribute, attributeLength))
                return false;
            in.skipSpace();
            if (! in.skip ("="))
                return false;
            in.skipSpace();
            if (! in.quotedValue())
                return false;
        }
    }
    // The text may also run out inside an element, as "<a>" does, which leaves the stack
    // non-empty.
    return rootSeen && open.empty();
}
