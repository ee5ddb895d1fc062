#pragma once

// True when the text is the plain XML that the instrument writes for its state: one element
// tree with ASCII names, quoted attributes, character data, comments and the five named or
// numeric entities, an optional XML declaration first, valid UTF-8, nesting no deeper than
// maxStateDepth. The text ends at its first zero byte or after length bytes.
// JUCE's own reader can loop forever, run past the end or exhaust the stack on other
// documents, so a saved state is screened with this before it is parsed.
bool isPlainStateXml (const char* text, int length);

constexpr int maxStateDepth = 32;
