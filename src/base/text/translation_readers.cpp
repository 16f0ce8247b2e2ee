// The three translation file readers of Translations: ".tr" lines, gettext
// ".po" text catalogues and ".mo" binary catalogues. Translation files are
// media that servers push to every client, so every read is bounded by the
// given bytes, and a bad line or entry costs one error-log line, never the
// rest of the file.
#include <cstring>

#include "base/system/log.h"
#include "base/text/gettext_plural_form.h"
#include "base/text/string.h"
#include "base/text/translation.h"

namespace
{

// Lines split at line feeds, one trailing carriage return removed from each.
class LineReader
{
public:
	explicit LineReader(std::string_view data) : m_data(data) {}

	// False, with an empty line, when the data is used up.
	bool next(std::string_view &line)
	{
		if (m_pos >= m_data.size()) {
			line = {};
			m_hit_end = true;
			return false;
		}
		size_t end = m_data.find('\n', m_pos);
		m_hit_end = end == std::string_view::npos;
		if (m_hit_end)
			end = m_data.size();
		line = m_data.substr(m_pos, end - m_pos);
		m_pos = m_hit_end ? end : end + 1;
		if (!line.empty() && line.back() == '\r')
			line.remove_suffix(1);
		return true;
	}

	// Whether the last read ended at the end of the data rather than at a
	// line feed.
	bool hitEnd() const { return m_hit_end; }

private:
	std::string_view m_data;
	size_t m_pos = 0;
	bool m_hit_end = false;
};

// Input echoed in a message is cut short: the log splits long lines, and a
// pushed file must not flood it with thousands of lines per bad line.
constexpr size_t EXCERPT_BYTES = 80;

std::string excerpt(std::string_view text)
{
	if (text.size() <= EXCERPT_BYTES)
		return std::string(text);
	std::string_view head = text.substr(0, EXCERPT_BYTES);
	head.remove_suffix(utf8_truncate_count(head));
	return std::string(head) + "...";
}

std::string excerpt(std::wstring_view text)
{
	return excerpt(wide_to_utf8(text.substr(0, EXCERPT_BYTES + 1)));
}

// One part of a ".tr" entry, scanned from wline[i]: the source part ends at
// its first unescaped '=', the translated part at the end of the line. A
// final '@' continues the part on the next physical line. Returns false
// when a source part meets the end of its line.
bool scan_tr_part(LineReader &reader, std::wstring &wline, size_t &i, std::string_view &last,
		bool is_source, std::wstring &out)
{
	for (;;) {
		if (i >= wline.size())
			return !is_source;
		const wchar_t c = wline[i];
		if (c == L'=' && is_source) {
			i++;
			return true;
		}
		if (c != L'@') {
			out.push_back(c);
			i++;
			continue;
		}
		if (i + 1 < wline.size()) {
			const wchar_t escaped = wline[i + 1];
			if (escaped == L'=' || escaped == L'n') {
				out.push_back(escaped == L'n' ? L'\n' : L'=');
			} else {
				out.push_back(c);
				out.push_back(escaped);
			}
			i += 2;
			continue;
		}
		// '@' at the end of the line: the text goes on after a line feed.
		out.push_back(L'\n');
		if (reader.hitEnd()) {
			// Nothing follows: a source part ends here with an empty
			// translation after it.
			wline.clear();
			i = 0;
			return true;
		}
		reader.next(last);
		wline = utf8_to_wide(last);
		i = 0;
	}
}

constexpr std::string_view TR_TEXTDOMAIN = "# textdomain:";
constexpr std::string_view TR_SOURCE_LANGUAGE = "# X-Source-Language:";
constexpr std::string_view PLURAL_FORMS = "Plural-Forms:";
constexpr std::string_view SOURCE_LANGUAGE = "X-Source-Language:";

// The text after the first ':' of a ".tr" header line, up to the next one;
// false, with a report naming the kind of line, when there is none.
bool tr_header_value(std::string_view line, const char *kind, std::string &value)
{
	const std::vector<std::string> parts = str_split(std::string(line), ':');
	if (parts.size() < 2) {
		errorstream << "Invalid " << kind << " translation line \"" << excerpt(line) << "\""
				<< std::endl;
		return false;
	}
	value = parts[1];
	return true;
}

} // namespace

void Translations::loadTrTranslation(std::string_view data, bool fallback)
{
	std::string textdomain;
	std::wstring wtextdomain;
	LineReader reader(data);
	std::string_view line;
	while (reader.next(line)) {
		if (line.starts_with(TR_TEXTDOMAIN)) {
			std::string value;
			if (tr_header_value(line, "textdomain", value)) {
				textdomain = trim(value);
				wtextdomain = utf8_to_wide(textdomain);
			}
			continue;
		}
		if (line.starts_with(TR_SOURCE_LANGUAGE)) {
			std::string value;
			if (tr_header_value(line, "source language", value) &&
					stopsAtSourceLanguage(value, fallback))
				return;
			continue;
		}
		if (line.empty() || line[0] == '#')
			continue;

		std::wstring wline = utf8_to_wide(line);
		if (wline.empty())
			continue;
		std::string_view last = line;
		size_t i = 0;
		std::wstring source, translated;
		if (!scan_tr_part(reader, wline, i, last, true, source)) {
			errorstream << "Malformed translation line \"" << excerpt(last)
					<< "\" in text domain " << excerpt(textdomain) << std::endl;
			continue;
		}
		scan_tr_part(reader, wline, i, last, false, translated);
		addTranslation(wtextdomain, source, translated, fallback);
	}
}

std::wstring Translations::unescapeC(std::wstring_view str)
{
	std::wstring result;
	result.reserve(str.size());
	const auto unfinished = [&]() {
		errorstream << "Unfinished escape sequence at the end of \"" << excerpt(str)
				<< "\"" << std::endl;
	};
	const auto hex_value = [](wchar_t c) -> int {
		if (c >= L'0' && c <= L'9')
			return c - L'0';
		if (c >= L'a' && c <= L'f')
			return c - L'a' + 10;
		if (c >= L'A' && c <= L'F')
			return c - L'A' + 10;
		return -1;
	};
	size_t i = 0;
	while (i < str.size()) {
		const wchar_t c = str[i];
		if (c != L'\\') {
			result.push_back(c);
			i++;
			continue;
		}
		if (i + 1 >= str.size()) {
			unfinished();
			break;
		}
		const wchar_t kind = str[i + 1];
		i += 2;
		switch (kind) {
		case L'"': case L'\'': case L'?': case L'\\': result.push_back(kind); continue;
		case L'a': result.push_back(L'\a'); continue;
		case L'b': result.push_back(L'\b'); continue;
		case L'e': result.push_back(L'\x1b'); continue;
		case L'f': result.push_back(L'\f'); continue;
		case L'n': result.push_back(L'\n'); continue;
		case L'r': result.push_back(L'\r'); continue;
		case L't': result.push_back(L'\t'); continue;
		case L'v': result.push_back(L'\v'); continue;
		default: break;
		}
		if (kind >= L'0' && kind <= L'7') {
			u32 value = kind - L'0';
			for (int digits = 1; digits < 3 && i < str.size() && str[i] >= L'0' &&
					str[i] <= L'7'; digits++, i++)
				value = value * 8 + (str[i] - L'0');
			if (value <= 0xFF)
				result.push_back((wchar_t)value);
			continue;
		}
		if (kind == L'x') {
			if (i >= str.size())
				unfinished();
			const size_t first = i;
			u32 value = 0;
			for (; i < str.size() && hex_value(str[i]) >= 0; i++)
				value = value * 16 + hex_value(str[i]);
			if (i == first)
				errorstream << "Invalid escape sequence \\x, ignoring" << std::endl;
			else if (value < 0xD800 || (value >= 0xE000 && value <= 0xFFFF))
				result.push_back((wchar_t)value);
			continue;
		}
		if (kind == L'u' || kind == L'U') {
			const size_t digits = kind == L'u' ? 4 : 8;
			const std::wstring_view code = str.substr(i, digits);
			if (code.size() < digits)
				unfinished();
			u32 value = 0;
			bool valid = code.size() == digits;
			for (wchar_t d : code) {
				if (hex_value(d) < 0)
					valid = false;
				else
					value = value * 16 + hex_value(d);
			}
			i += code.size();
			if (valid) {
				wide_add_codepoint(result, value);
			} else {
				errorstream << "Invalid unicode escape sequence \"\\" << (char)kind
						<< excerpt(code) << "\", ignoring" << std::endl;
			}
			continue;
		}
		errorstream << "Unknown escape sequence \"\\" << wide_to_utf8(std::wstring(1, kind))
				<< "\", ignoring" << std::endl;
	}
	return result;
}

namespace
{

// One ".po" line as a field: the key and the value of its strings. False
// (after a report) when the line cannot be used.
bool parse_po_line(std::string_view line, std::wstring &key, std::wstring &value)
{
	value.clear();
	if (line[0] == '#') {
		key = L"#";
		value = utf8_to_wide(line.substr(1));
		return true;
	}
	const std::wstring wline = utf8_to_wide(line);
	size_t pos = wline.find(L'"');
	if (pos == std::wstring::npos) {
		errorstream << "Unable to parse po file line: " << excerpt(line) << std::endl;
		return false;
	}
	key = trim(std::wstring_view(wline).substr(0, pos));
	while (pos < wline.size()) {
		const size_t open = wline.find(L'"', pos);
		if (open == std::wstring::npos) {
			if (!trim(std::wstring_view(wline).substr(pos)).empty()) {
				errorstream << "Excessive content at the end of po file line: " << excerpt(line)
						<< std::endl;
				return false;
			}
			break;
		}
		if (!trim(std::wstring_view(wline).substr(pos, open - pos)).empty()) {
			errorstream << "Excessive content within string concatenation in po file line: "
					<< excerpt(line) << std::endl;
			return false;
		}
		// A quote after an odd run of backslashes belongs to the string.
		size_t close = open + 1;
		while (close < wline.size() && wline[close] != L'"')
			close += wline[close] == L'\\' ? 2 : 1;
		if (close >= wline.size()) {
			errorstream << "String extends beyond po file line: " << excerpt(line) << std::endl;
			return false;
		}
		value += Translations::unescapeC(
				std::wstring_view(wline).substr(open + 1, close - open - 1));
		pos = close + 1;
	}
	return true;
}

} // namespace

void Translations::loadPoTranslation(const std::string &textdomain, std::string_view data,
		bool fallback)
{
	const std::wstring wtextdomain = utf8_to_wide(textdomain);
	std::shared_ptr<GettextPluralForm> plural_form;
	std::map<std::wstring, std::wstring> entry;
	std::wstring last_key;
	bool entry_fuzzy = false, pending_fuzzy = false;

	// Finishes an entry that holds "msgid"; false when the file must be read
	// no further.
	const auto finish = [&]() -> bool {
		if (entry_fuzzy)
			return true;
		const std::wstring &msgid = entry[L"msgid"];
		if (!msgid.empty()) {
			loadPoEntry(wtextdomain, plural_form, entry, fallback);
			return true;
		}
		const auto msgstr = entry.find(L"msgstr");
		if (msgstr == entry.end()) {
			errorstream << "Header entry has no \"msgstr\" field" << std::endl;
			return true;
		}
		if (plural_form) {
			errorstream << "Attempt to override existing po header entry" << std::endl;
			return true;
		}
		for (const std::wstring &piece : str_split(msgstr->second, L'\n')) {
			if (piece.starts_with(L"Plural-Forms:")) {
				plural_form = std::make_shared<GettextPluralForm>(piece);
				if (plural_form->size() == 0) {
					errorstream << "Invalid Plural-Forms line: " << excerpt(piece)
							<< std::endl;
				}
			} else if (piece.starts_with(L"X-Source-Language:")) {
				const std::string rest = wide_to_utf8(
						std::wstring_view(piece).substr(SOURCE_LANGUAGE.size()));
				if (stopsAtSourceLanguage(rest, fallback))
					return false;
			}
		}
		return true;
	};

	LineReader reader(data);
	std::string_view line;
	std::wstring key, value;
	while (reader.next(line)) {
		if (line.empty())
			continue;
		if (!parse_po_line(line, key, value))
			continue;

		if (key == L"#") {
			if (value.starts_with(L",") && (value + L" ").find(L" fuzzy ") != std::wstring::npos)
				(entry.empty() ? entry_fuzzy : pending_fuzzy) = true;
			continue;
		}
		if (key.empty()) {
			if (last_key.empty()) {
				errorstream << "Unable to parse po file: continuation of non-existant previous line"
						<< std::endl;
			} else {
				entry[last_key] += value;
			}
			continue;
		}
		const bool has_msgid = entry.count(L"msgid") != 0;
		if (key == L"msgctxt" || (key == L"msgid" && has_msgid)) {
			if (has_msgid) {
				if (!finish())
					return;
			} else if (!entry.empty()) {
				errorstream << "Unable to parse po file: previous entry has no \"msgid\" field "
						"but is not empty" << std::endl;
			} else {
				entry[key] = value;
				last_key = key;
				continue;
			}
			entry.clear();
			entry_fuzzy = pending_fuzzy;
			entry[key] = value;
			last_key = key;
			continue;
		}
		if (entry.count(key)) {
			errorstream << "Unable to parse po file: Key \"" << excerpt(key)
					<< "\" was already present in previous entry" << std::endl;
		} else {
			entry[key] = value;
			last_key = key;
		}
		pending_fuzzy = false;
	}

	if (entry.count(L"msgid")) {
		// A header at the very end has nothing after it to govern.
		if (!entry_fuzzy && !entry[L"msgid"].empty())
			loadPoEntry(wtextdomain, plural_form, entry, fallback);
	} else if (!entry.empty()) {
		errorstream << "Unable to parse po file: Last entry has no \"msgid\" field" << std::endl;
	}
}

void Translations::loadPoEntry(const std::wstring &textdomain,
		const std::shared_ptr<GettextPluralForm> &plural_form,
		const std::map<std::wstring, std::wstring> &entry, bool fallback)
{
	const auto context = entry.find(L"msgctxt");
	const std::wstring &domain = context != entry.end() ? context->second : textdomain;
	const std::wstring &msgid = entry.at(L"msgid");

	const auto plural_source = entry.find(L"msgid_plural");
	if (plural_source != entry.end()) {
		std::vector<std::wstring> forms;
		for (size_t i = 0;; i++) {
			const auto form = entry.find(L"msgstr[" + std::to_wstring(i) + L"]");
			if (form == entry.end())
				break;
			forms.push_back(form->second);
		}
		addPluralTranslation(domain, plural_form, msgid, forms, fallback);
		addPluralTranslation(domain, plural_form, plural_source->second, forms, fallback);
		return;
	}
	const auto msgstr = entry.find(L"msgstr");
	if (msgstr == entry.end()) {
		errorstream << "Could not load translation: entry for msgid \"" << excerpt(msgid)
				<< "\" does not contain a msgstr field" << std::endl;
		return;
	}
	addTranslation(domain, msgid, msgstr->second, fallback);
}

namespace
{

constexpr u32 MO_MAGIC = 0x950412de;
constexpr u32 MO_MAGIC_SWAPPED = 0xde120495;
constexpr size_t MO_HEADER_SIZE = 20;
constexpr size_t MO_DESCRIPTOR_SIZE = 8;

class MoFile
{
public:
	MoFile(std::string_view data, bool big_endian) : m_data(data), m_big(big_endian) {}

	// The caller has checked that offset + 4 is inside the data.
	u32 word(size_t offset) const
	{
		const auto *b = reinterpret_cast<const unsigned char *>(m_data.data() + offset);
		if (m_big)
			return (u32)b[0] << 24 | (u32)b[1] << 16 | (u32)b[2] << 8 | b[3];
		return (u32)b[3] << 24 | (u32)b[2] << 16 | (u32)b[1] << 8 | b[0];
	}

	// The string of a descriptor; false after a report when it is unusable.
	bool string(size_t descriptor, std::string_view &out) const
	{
		const u64 length = word(descriptor), offset = word(descriptor + 4);
		if (offset + length > m_data.size()) {
			errorstream << "Ignoring translation out of mo file" << std::endl;
			return false;
		}
		if (offset + length < m_data.size() && m_data[offset + length] != '\0') {
			errorstream << "String in mo entry does not have a trailing NUL" << std::endl;
			return false;
		}
		out = m_data.substr(offset, length);
		return true;
	}

private:
	std::string_view m_data;
	bool m_big;
};

} // namespace

void Translations::loadMoTranslation(const std::wstring &textdomain, std::string_view data,
		bool fallback)
{
	if (data.size() < MO_HEADER_SIZE) {
		errorstream << "Ignoring too short mo file" << std::endl;
		return;
	}
	const MoFile little(data, false);
	const u32 magic = little.word(0);
	if (magic != MO_MAGIC && magic != MO_MAGIC_SWAPPED) {
		static const char digits[] = "0123456789abcdef";
		std::string hex;
		for (size_t i = 0; i < 4; i++) {
			hex.push_back(digits[(unsigned char)data[i] >> 4]);
			hex.push_back(digits[(unsigned char)data[i] & 15]);
		}
		errorstream << "Bad magic number for mo file: 0x" << hex << std::endl;
		return;
	}
	const MoFile file(data, magic == MO_MAGIC_SWAPPED);
	const u32 revision = file.word(4);
	if (revision != 0) {
		errorstream << "Unknown revision " << revision << " for mo file" << std::endl;
		return;
	}
	const u64 count = file.word(8), sources = file.word(12), targets = file.word(16);
	const u64 tables = count * MO_DESCRIPTOR_SIZE;
	if (data.size() < sources + tables || data.size() < targets + tables) {
		errorstream << "Ignoring truncated mo file" << std::endl;
		return;
	}

	std::shared_ptr<GettextPluralForm> plural_form;
	for (u64 i = 0; i < count; i++) {
		std::string_view source, translated;
		if (!file.string(sources + i * MO_DESCRIPTOR_SIZE, source) ||
				!file.string(targets + i * MO_DESCRIPTOR_SIZE, translated))
			continue;

		if (source.empty()) {
			if (plural_form) {
				errorstream << "Attempt to override existing mo header entry" << std::endl;
				continue;
			}
			for (const std::string &header_line : str_split(std::string(translated), '\n')) {
				if (header_line.starts_with(PLURAL_FORMS)) {
					plural_form = std::make_shared<GettextPluralForm>(utf8_to_wide(header_line));
					if (plural_form->size() == 0)
						errorstream << "Invalid Plural-Forms line: " << excerpt(header_line) << std::endl;
				} else if (header_line.starts_with(SOURCE_LANGUAGE)) {
					if (stopsAtSourceLanguage(
								std::string_view(header_line).substr(SOURCE_LANGUAGE.size()),
								fallback))
						return;
				}
			}
			continue;
		}

		std::wstring domain = textdomain;
		const size_t context_end = source.find('\x04');
		if (context_end != std::string_view::npos) {
			domain = utf8_to_wide(source.substr(0, context_end));
			source.remove_prefix(context_end + 1);
		}
		const size_t plural_at = source.find('\0');
		if (plural_at != std::string_view::npos) {
			const std::vector<std::wstring> forms =
					str_split(utf8_to_wide(translated), L'\0');
			addPluralTranslation(domain, plural_form,
					utf8_to_wide(source.substr(0, plural_at)), forms, fallback);
			addPluralTranslation(domain, plural_form,
					utf8_to_wide(source.substr(plural_at + 1)), forms, fallback);
		} else {
			addTranslation(domain, utf8_to_wide(source), utf8_to_wide(translated), fallback);
		}
	}
}
