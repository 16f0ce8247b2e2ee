#include "base/text/enriched_string.h"

#include <algorithm>

#include "base/system/debug.h"
#include "base/text/colorstring.h"
#include "base/text/string.h"
#include "base/text/translation_markup.h"

namespace
{

constexpr wchar_t ESC = L'\x1b';

// The content of the escape sequence at text[i] (an ESC); i moves past it.
// False for an ESC that ends the text.
bool read_sequence(std::wstring_view text, size_t &i, std::wstring_view &content)
{
	if (i + 1 >= text.size()) {
		i = text.size();
		return false;
	}
	if (text[i + 1] != L'(') {
		content = text.substr(i + 1, 1);
		i += 2;
		return true;
	}
	const size_t start = i + 2;
	size_t end = start;
	while (end < text.size() && text[end] != L')')
		end += text[end] == L'\\' ? 2 : 1;
	end = std::min(end, text.size());
	content = text.substr(start, end - start);
	i = end + 1; // past the ")", or past the end when there is none
	return true;
}

// The code of a sequence and its first argument, when it has one: the
// content splits at "@" not preceded by a backslash.
bool code_and_argument(std::wstring_view content, wchar_t &code, std::string &argument)
{
	size_t at = 0;
	while (at < content.size() && content[at] != L'@')
		at += content[at] == L'\\' ? 2 : 1;
	if (at != 1 || at >= content.size())
		return false;
	code = content[0];
	size_t end = at + 1;
	while (end < content.size() && content[end] != L'@')
		end += content[end] == L'\\' ? 2 : 1;
	end = std::min(end, content.size());
	argument = wide_to_utf8(content.substr(at + 1, end - at - 1));
	return true;
}

} // namespace

EnrichedString::EnrichedString(std::wstring_view text, const video::SColor &color)
{
	addAtEnd(translate_string(text), color);
}

EnrichedString &EnrichedString::operator=(std::wstring_view text)
{
	clear();
	addAtEnd(translate_string(text), m_default_color);
	return *this;
}

void EnrichedString::clear()
{
	*this = EnrichedString();
}

void EnrichedString::addAtEnd(std::wstring_view text, video::SColor color)
{
	m_string.reserve(m_string.size() + text.size());
	m_colors.reserve(m_colors.size() + text.size());
	bool default_run = m_default_length == m_string.size() && color == m_default_color;
	size_t i = 0;
	while (i < text.size()) {
		// Plain runs are copied whole.
		size_t plain = text.find(ESC, i);
		if (plain == std::wstring_view::npos)
			plain = text.size();
		m_string.append(text.substr(i, plain - i));
		m_colors.insert(m_colors.end(), plain - i, color);
		i = plain;
		if (i >= text.size())
			break;

		std::wstring_view content;
		if (!read_sequence(text, i, content))
			break;
		wchar_t code;
		std::string argument;
		if (!code_and_argument(content, code, argument))
			continue;
		if (code == L'c') {
			parseColorString(argument, color, true, 0xff);
			if (default_run)
				m_default_length = m_string.size();
			default_run = false;
		} else if (code == L'b') {
			parseColorString(argument, m_background, true, 0xff);
			m_has_background = true;
		}
	}
	if (default_run)
		m_default_length = m_string.size();
}

void EnrichedString::addChar(const EnrichedString &source, size_t index)
{
	m_string.push_back(source.m_string[index]);
	m_colors.push_back(source.m_colors[index]);
}

void EnrichedString::addCharNoColor(wchar_t c)
{
	m_string.push_back(c);
	m_colors.push_back(m_colors.empty() ? m_default_color : m_colors.back());
}

EnrichedString EnrichedString::operator+(const EnrichedString &other) const
{
	EnrichedString result = *this;
	result += other;
	return result;
}

EnrichedString &EnrichedString::operator+=(const EnrichedString &other)
{
	const bool all_default = m_default_length == m_string.size();
	m_string += other.m_string;
	m_colors.insert(m_colors.end(), other.m_colors.begin(), other.m_colors.end());
	if (all_default) {
		m_default_length += other.m_default_length;
		updateDefaultColor();
	}
	return *this;
}

EnrichedString EnrichedString::substr(size_t pos, size_t len) const
{
	if (pos >= m_string.size())
		return EnrichedString();
	len = std::min(len, m_string.size() - pos);
	EnrichedString result;
	result.m_string = m_string.substr(pos, len);
	result.m_colors.assign(m_colors.begin() + pos, m_colors.begin() + pos + len);
	result.m_has_background = m_has_background;
	result.m_background = m_background;
	result.m_default_color = m_default_color;
	result.m_default_length = pos < m_default_length ? std::min(m_default_length - pos, len) : 0;
	result.updateDefaultColor();
	return result;
}

EnrichedString EnrichedString::getNextLine(size_t *pos) const
{
	size_t end = m_string.find(L'\n', *pos);
	if (end == std::wstring::npos)
		end = m_string.size();
	const size_t start = *pos;
	*pos = end + 1;
	return substr(start, end - start);
}

void EnrichedString::setDefaultColor(video::SColor color)
{
	m_default_color = color;
	updateDefaultColor();
}

void EnrichedString::updateDefaultColor()
{
	sanity_check(m_default_length <= m_colors.size());
	std::fill_n(m_colors.begin(), m_default_length, m_default_color);
}
