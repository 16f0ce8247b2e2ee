// Coloured text: wide characters with one colour each, an optional
// background, and a default colour that owns a leading run of characters so
// that an owner can recolour text that carries no colours of its own.
//
// Built from text with escape sequences, the one format of the whole
// system: ESC and one character, or ESC "(" content ")" where a backslash
// takes the next character into the content. The content splits at "@"
// into a code and arguments: "c@<colour>" colours what follows, "b@<colour>"
// gives the whole text a background; translation groups are resolved with
// the client's translations first; every other sequence is dropped. An
// unterminated long form hides the rest of the text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/system/types.h"
#include "engine/video/SColor.h"

class EnrichedString
{
public:
	EnrichedString() = default;
	explicit EnrichedString(std::wstring_view text,
			const video::SColor &color = video::SColor(255, 255, 255, 255));
	EnrichedString &operator=(std::wstring_view text);

	void clear();

	// The colour pass alone, starting in color; no translation.
	void addAtEnd(std::wstring_view text, video::SColor color);
	// The character at index of source, with its colour.
	void addChar(const EnrichedString &source, size_t index);
	// c in the colour of the last character (the default on empty text).
	void addCharNoColor(wchar_t c);

	EnrichedString operator+(const EnrichedString &other) const;
	EnrichedString &operator+=(const EnrichedString &other);

	// The characters in pos..pos+len (len past the end: the rest).
	EnrichedString substr(size_t pos, size_t len = std::wstring::npos) const;
	// The text from *pos to the next newline; *pos moves past the newline.
	EnrichedString getNextLine(size_t *pos) const;

	void setDefaultColor(video::SColor color);
	void updateDefaultColor();

	const std::wstring &getString() const { return m_string; }
	const std::vector<video::SColor> &getColors() const { return m_colors; }
	size_t size() const { return m_string.size(); }
	bool empty() const { return m_string.empty(); }
	bool hasBackground() const { return m_has_background; }
	video::SColor getBackground() const { return m_background; }
	video::SColor getDefaultColor() const { return m_default_color; }
	size_t getDefaultLength() const { return m_default_length; }

private:
	std::wstring m_string;
	std::vector<video::SColor> m_colors;
	bool m_has_background = false;
	video::SColor m_default_color = video::SColor(255, 255, 255, 255);
	video::SColor m_background = video::SColor(0);
	size_t m_default_length = 0;
};
