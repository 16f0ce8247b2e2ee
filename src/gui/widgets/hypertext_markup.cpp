#include "gui/widgets/hypertext_markup.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/system/log.h"
#include "base/text/colorstring.h"
#include "base/text/string.h"
#include "engine/core/dimension2d.h"
#include "gui/fonts/font_engine.h"

namespace
{
// The style below the root's.
constexpr u32 k_no_style = 0xFFFFFFFF;

// The size every "fontsize" is relative to: the default font size.
constexpr long k_reference_font_size = 16;

// atoi without its undefined overflow: server numbers of any length give
// the nearest value a long long holds.
long long toNumber(const std::string &value)
{
	return std::strtoll(value.c_str(), nullptr, 10);
}

// True for a non-empty value that is wholly one integer.
bool isWholeInteger(const std::string &value, long long &out)
{
	if (value.empty())
		return false;
	char *end = nullptr;
	errno = 0;
	out = std::strtoll(value.c_str(), &end, 10);
	return end && *end == '\0';
}

bool isSpace(wchar_t c)
{
	return c == L' ' || c == L'\t';
}

// Three comma-separated numbers, each clamped to limit; false when the
// list has another length.
bool parseTriple(const std::string &value, s16 limit, v3s16 &out)
{
	const std::vector<std::string> parts = split(value, ',', '\\');
	if (parts.size() != 3)
		return false;
	s16 v[3];
	for (int i = 0; i < 3; ++i)
		v[i] = (s16)std::clamp<long long>(toNumber(parts[i]), -limit, limit);
	out = v3s16(v[0], v[1], v[2]);
	return true;
}

} // namespace

const ParsedText::Tag *ParsedText::Element::newestTag(std::string_view name) const
{
	for (const TagLink *link = tags; link; link = link->older)
		if (link->tag->name == name)
			return link->tag;
	return nullptr;
}

bool ParsedText::Element::hasTag(const Tag *tag) const
{
	if (!tag)
		return false;
	for (const TagLink *link = tags; link; link = link->older)
		if (link->tag == tag)
			return true;
	return false;
}

std::vector<std::string> ParsedText::Element::tagNames() const
{
	std::vector<std::string> names;
	for (const TagLink *link = tags; link; link = link->older)
		names.push_back(link->tag->name);
	return names;
}

ParsedText::ParsedText(std::wstring_view text, video::SColor color)
{
	m_root_tag.name = "root";
	m_root_tag.style = ownStyle({
			{"fontsize", "16"},
			{"fontstyle", "normal"},
			{"bold", "false"},
			{"italic", "false"},
			{"underline", "false"},
			{"halign", "left"},
			{"color", encodeHexColorString(color)},
			{"hovercolor", "#FF0000"},
	});
	m_elementtags["action"] = ownStyle({{"color", "#0000FF"}, {"underline", "true"}});
	m_elementtags["b"] = ownStyle({{"bold", "true"}});
	m_elementtags["i"] = ownStyle({{"italic", "true"}});
	m_elementtags["u"] = ownStyle({{"underline", "true"}});
	m_elementtags["mono"] = ownStyle({{"fontstyle", "mono"}});
	m_elementtags["normal"] = ownStyle({{"fontsize", m_root_tag.style->at("fontsize")}});
	m_elementtags["big"] = ownStyle({{"fontsize", "24"}});
	m_elementtags["bigger"] = ownStyle({{"fontsize", "36"}});
	for (const char *align : {"center", "justify", "left", "right"})
		m_paragraphtags[align] = ownStyle({{"halign", align}});

	m_active = pushLink(&m_root_tag, nullptr);

	if (const size_t nul = text.find(L'\0'); nul != std::wstring_view::npos)
		text = text.substr(0, nul);

	bool escaped = false;
	size_t cursor = 0;
	while (cursor < text.size()) {
		const wchar_t c = text[cursor];
		if (c == L'\n' || c == L'\r') {
			if (c == L'\r' && cursor + 1 < text.size() && text[cursor + 1] == L'\n')
				++cursor;
			if (m_paragraph) {
				const bool drop = m_empty_paragraph && m_end_paragraph_reason == ER_TAG;
				m_end_paragraph_reason = ER_NEWLINE;
				if (drop)
					m_paragraphs.pop_back();
				m_paragraph = nullptr;
				m_element = nullptr;
				// Blank lines keep their height through one empty separator.
				enterElement(ELEMENT_SEPARATOR);
			}
			escaped = false;
			++cursor;
			continue;
		}
		if (!escaped) {
			if (c == L'\\') {
				escaped = true;
				++cursor;
				continue;
			}
			if (c == L'<') {
				if (const size_t next = parseTag(text, cursor)) {
					cursor = next;
					continue;
				}
			}
		}
		escaped = false;
		appendCharacter(isSpace(c) ? ELEMENT_SEPARATOR : ELEMENT_TEXT, c);
		++cursor;
	}
	// The last paragraph stays, even when empty.
	m_paragraph = nullptr;
	m_element = nullptr;
}

ParsedText::~ParsedText() = default;

void ParsedText::appendCharacter(ElementType type, wchar_t c)
{
	if (type == ELEMENT_SEPARATOR) {
		if (m_empty_paragraph)
			return;
		enterElement(ELEMENT_SEPARATOR);
	} else {
		enterElement(ELEMENT_TEXT);
		m_empty_paragraph = false;
	}
	m_element->text += c;
}

const ParsedText::StyleList *ParsedText::ownStyle(StyleList style)
{
	return &m_style_lists.emplace_back(std::move(style));
}

u32 ParsedText::resolveStyle(u32 older, const StyleList *own)
{
	const auto key = std::make_pair(older, own);
	if (auto it = m_transitions.find(key); it != m_transitions.end())
		return it->second;
	StyleList merged = older == k_no_style ? StyleList() : m_resolved[older];
	if (own)
		for (const auto &[k, v] : *own)
			merged[k] = v;
	u32 id;
	if (auto it = m_resolved_index.find(merged); it != m_resolved_index.end()) {
		id = it->second;
	} else {
		id = (u32)m_resolved.size();
		m_resolved_index.emplace(merged, id);
		m_resolved.push_back(std::move(merged));
		m_looks.emplace_back();
	}
	m_transitions.emplace(key, id);
	return id;
}

const ParsedText::Look &ParsedText::lookOf(u32 style_id)
{
	Look &look = m_looks[style_id];
	if (look.made)
		return look;
	look.made = true;
	const StyleList &style = m_resolved[style_id];
	auto value = [&](const char *name) -> std::string {
		auto it = style.find(name);
		return it == style.end() ? std::string() : it->second;
	};

	const std::string halign = value("halign");
	if (halign == "center")
		look.halign = HALIGN_CENTER;
	else if (halign == "right")
		look.halign = HALIGN_RIGHT;
	else if (halign == "justify")
		look.halign = HALIGN_JUSTIFY;
	else
		look.halign = HALIGN_LEFT;
	look.underline = is_yes(value("underline"));
	if (!parseColorString(value("color"), look.color, false, 0xff))
		look.color = video::SColor(0);
	if (!parseColorString(value("hovercolor"), look.hovercolor, false, 0xff))
		look.hovercolor = video::SColor(0);

	const FontMode mode = value("fontstyle") == "mono" ? FM_Mono : FM_Standard;
	const bool bold = is_yes(value("bold"));
	const bool italic = is_yes(value("italic"));
	const long long requested = std::clamp<long long>(toNumber(value("fontsize")), 0, k_max_font_size);
	u32 size = 0;
	if (g_fontengine) {
		const long long base = g_fontengine->getFontSize(mode);
		// Rounded to nearest, halves up.
		const long long scaled = (base * requested * 2 + k_reference_font_size) / (2 * k_reference_font_size);
		// A size a server picked must not make the font engine cache a
		// font for every number it can think of.
		size = (u32)std::clamp<long long>(scaled, 1, k_max_font_size);
		look.font = g_fontengine->getFont(FontSpec(size, mode, bold, italic, true), true);
	}
	if (!look.font) {
		infostream << "No font found! size=" << size << ", mode=" << (int)mode << ", bold=" << bold
				<< ", italic=" << italic << std::endl;
	}
	return look;
}

void ParsedText::enterElement(ElementType type)
{
	if (!m_paragraph) {
		Paragraph &p = m_paragraphs.emplace_back();
		p.halign = lookOf(m_active->style).halign;
		m_paragraph = &p;
		m_element = nullptr;
		m_empty_paragraph = true;
	}
	if (m_element && m_element->type == type)
		return;

	const Look &look = lookOf(m_active->style);
	Element &e = m_paragraph->elements.emplace_back();
	m_element = &e;
	e.type = type;
	e.tags = m_active;
	e.underline = look.underline;
	e.color = look.color;
	e.hovercolor = look.hovercolor;
	e.font = look.font;
}

void ParsedText::endParagraph(EndReason reason)
{
	if (!m_paragraph)
		return;
	m_end_paragraph_reason = reason;
	if (m_empty_paragraph)
		m_paragraphs.pop_back();
	m_paragraph = nullptr;
	m_element = nullptr;
}

const ParsedText::TagLink *ParsedText::pushLink(const Tag *tag, const TagLink *older)
{
	TagLink &link = m_links.emplace_back();
	link.tag = tag;
	link.older = older;
	link.depth = older ? older->depth + 1 : 0;
	link.style = resolveStyle(older ? older->style : k_no_style, tag->style);
	return &link;
}

// The root's style changed: every open tag's combined style is made again
// over it.
void ParsedText::rebuildActiveLinks()
{
	std::vector<const Tag *> open;
	for (const TagLink *link = m_active; link->older; link = link->older)
		open.push_back(link->tag);
	const TagLink *top = pushLink(&m_root_tag, nullptr);
	for (auto it = open.rbegin(); it != open.rend(); ++it)
		top = pushLink(*it, top);
	m_active = top;
}

ParsedText::Tag *ParsedText::newTag(const std::string &name, const AttrsList &attrs)
{
	Tag &tag = m_tags.emplace_back();
	tag.name = name;
	tag.attrs = attrs;
	return &tag;
}

bool ParsedText::openTag(const std::string &name, const AttrsList &attrs, const StyleList *style)
{
	if (m_active->depth >= k_max_open_tags) {
		if (!m_warned_depth) {
			warningstream << "Hypertext: more than " << k_max_open_tags
					<< " nested tags; further tags are shown as text" << std::endl;
			m_warned_depth = true;
		}
		return false;
	}
	Tag *tag = newTag(name, attrs);
	tag->style = style;
	m_active = pushLink(tag, m_active);
	m_element = nullptr;
	return true;
}

void ParsedText::closeTag(const std::string &name)
{
	std::vector<const Tag *> above;
	const TagLink *link = m_active;
	// The root never leaves.
	for (; link->older; link = link->older) {
		if (link->tag->name == name)
			break;
		above.push_back(link->tag);
	}
	if (!link->older)
		return;
	// Links are shared with elements: the ones above the closed tag are
	// made again on the one below it.
	const TagLink *top = link->older;
	for (auto it = above.rbegin(); it != above.rend(); ++it)
		top = pushLink(*it, top);
	m_active = top;
}

void ParsedText::parseGenericStyleAttr(const std::string &name, const std::string &value, StyleList &style)
{
	if (name == "color" || name == "hovercolor") {
		video::SColor color;
		if (parseColorString(value, color, false, 0xff))
			style[name] = value;
	} else if (name == "font") {
		if (value == "normal" || value == "mono")
			style["fontstyle"] = value;
	} else if (name == "size") {
		long long n;
		if (isWholeInteger(value, n))
			style["fontsize"] = value;
	} else if (name == "bold" || name == "italic" || name == "underline") {
		style[name] = is_yes(value) ? "true" : "false";
	}
}

void ParsedText::applyGlobal(const AttrsList &attrs)
{
	StyleList root = *m_root_tag.style;
	for (const auto &[name, value] : attrs) {
		if (name == "background") {
			if (value == "none") {
				m_background_type = BACKGROUND_NONE;
			} else {
				video::SColor color;
				if (parseColorString(value, color, false, 0xff)) {
					m_background_type = BACKGROUND_COLOR;
					m_background_color = color;
				}
			}
		} else if (name == "margin") {
			long long n;
			if (isWholeInteger(value, n))
				m_margin = (s32)std::clamp<long long>(n, 0, k_max_margin);
		} else if (name == "valign") {
			if (value == "top")
				m_valign = VALIGN_TOP;
			else if (value == "middle")
				m_valign = VALIGN_MIDDLE;
			else if (value == "bottom")
				m_valign = VALIGN_BOTTOM;
		} else if (name == "halign") {
			if (value == "left" || value == "right" || value == "center" || value == "justify")
				root["halign"] = value;
		} else {
			parseGenericStyleAttr(name, value, root);
		}
	}
	if (root != *m_root_tag.style) {
		m_root_tag.style = ownStyle(std::move(root));
		rebuildActiveLinks();
	}
}

bool ParsedText::handleImageOrItem(bool is_item, const AttrsList &attrs)
{
	if (attrs.find("name") == attrs.end())
		return false;
	if (!is_item && (attrs.count("angle") || attrs.count("rotate")))
		return false;
	newTag(is_item ? "item" : "img", attrs);
	enterElement(is_item ? ELEMENT_ITEM : ELEMENT_IMAGE);
	// An image or item is content: a paragraph holding one is not empty
	// and is not dropped by the next paragraph tag.
	m_empty_paragraph = false;
	Element &e = *m_element;
	e.text = utf8_to_wide(attrs.at("name"));
	if (auto it = attrs.find("float"); it != attrs.end()) {
		if (it->second == "left")
			e.floating = FLOAT_LEFT;
		else if (it->second == "right")
			e.floating = FLOAT_RIGHT;
		if (e.floating != FLOAT_NONE && ++m_floating_count > k_max_floating) {
			e.floating = FLOAT_NONE;
			if (!m_warned_floating) {
				warningstream << "Hypertext: more than " << k_max_floating
						<< " floating images and items; the rest stay in the text" << std::endl;
				m_warned_floating = true;
			}
		}
	}
	auto size_attr = [&](const char *name, u32 &out) {
		auto it = attrs.find(name);
		if (it == attrs.end())
			return;
		const long long v = toNumber(it->second);
		if (v > 0)
			out = (u32)std::min<long long>(v, k_max_element_size);
	};
	size_attr("width", e.dim.Width);
	size_attr("height", e.dim.Height);
	if (auto it = attrs.find("angle"); it != attrs.end()) {
		if (parseTriple(it->second, 180, e.angle))
			e.rotation = v3s16(0, 0, 0);
	}
	if (auto it = attrs.find("rotate"); it != attrs.end()) {
		if (it->second == "yes")
			e.rotation = v3s16(0, 100, 0);
		else
			parseTriple(it->second, 1000, e.rotation);
	}
	return true;
}

bool ParsedText::handleTag(const std::string &name, bool end, AttrsList &attrs)
{
	if (name == "img" || name == "item") {
		if (end || !handleImageOrItem(name == "item", attrs))
			return false;
		m_element = nullptr;
		return true;
	}
	if (name == "tag") {
		auto it = attrs.find("name");
		if (it == attrs.end())
			return false;
		StyleList style;
		for (const auto &[k, v] : attrs)
			parseGenericStyleAttr(k, v, style);
		const std::string &tag_name = it->second;
		const bool paragraph = attrs.count("paragraph") && is_yes(attrs["paragraph"]);
		// A redefinition replaces the earlier one, whichever kind it was.
		(paragraph ? m_elementtags : m_paragraphtags).erase(tag_name);
		(paragraph ? m_paragraphtags : m_elementtags)[tag_name] = ownStyle(std::move(style));
		return true;
	}
	if (name == "style") {
		if (end) {
			closeTag("style");
		} else {
			StyleList style;
			for (const auto &[k, v] : attrs)
				parseGenericStyleAttr(k, v, style);
			if (!openTag("style", attrs, ownStyle(std::move(style))))
				return false;
		}
		m_element = nullptr;
		return true;
	}
	if (name == "global") {
		if (end)
			return false;
		applyGlobal(attrs);
		return true;
	}
	if (name == "action") {
		if (end) {
			closeTag("action");
		} else {
			if (attrs.find("name") == attrs.end())
				return false;
			if (!openTag("action", attrs, m_elementtags["action"]))
				return false;
		}
		m_element = nullptr;
		return true;
	}
	if (auto it = m_elementtags.find(name); it != m_elementtags.end()) {
		if (end) {
			closeTag(name);
		} else if (!openTag(name, attrs, it->second)) {
			return false;
		}
		m_element = nullptr;
		return true;
	}
	if (auto it = m_paragraphtags.find(name); it != m_paragraphtags.end()) {
		if (end) {
			closeTag(name);
		} else if (!openTag(name, attrs, it->second)) {
			return false;
		}
		endParagraph(ER_TAG);
		m_element = nullptr;
		return true;
	}
	return false;
}

size_t ParsedText::parseTag(std::wstring_view text, size_t cursor)
{
	const size_t n = text.size();
	auto at = [&](size_t i) -> wchar_t { return i < n ? text[i] : L'\0'; };

	++cursor;
	bool end = false;
	if (at(cursor) == L'/') {
		end = true;
		++cursor;
	}
	std::string name;
	while (at(cursor) != L' ' && at(cursor) != L'>') {
		if (cursor >= n)
			return 0;
		name += (char)(text[cursor] & 0xff);
		++cursor;
	}

	AttrsList attrs;
	while (at(cursor) != L'>') {
		if (cursor >= n)
			return 0;
		while (at(cursor) == L' ')
			++cursor;
		std::string attr_name;
		while (at(cursor) != L'=' && at(cursor) != L' ') {
			if (cursor >= n || text[cursor] == L'>')
				return 0;
			attr_name += (char)(text[cursor] & 0xff);
			++cursor;
		}
		bool skipped = false;
		while (at(cursor) == L' ') {
			skipped = true;
			++cursor;
		}
		if (at(cursor) != L'=' || skipped)
			return 0;
		++cursor;

		std::wstring value;
		const wchar_t quote = at(cursor);
		if (quote == L'"' || quote == L'\'') {
			++cursor;
			while (at(cursor) != quote) {
				if (cursor >= n)
					return 0;
				if (text[cursor] == L'\\') {
					++cursor;
					if (cursor >= n)
						return 0;
				}
				value += text[cursor];
				++cursor;
			}
			++cursor;
		} else {
			while (at(cursor) != L' ' && at(cursor) != L'>') {
				if (cursor >= n)
					return 0;
				value += text[cursor];
				++cursor;
			}
		}
		attrs[attr_name] = wide_to_utf8(value);
	}
	++cursor;

	if (!handleTag(name, end, attrs))
		return 0;
	return cursor;
}
