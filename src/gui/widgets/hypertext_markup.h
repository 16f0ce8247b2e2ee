// The markup of hypertext elements and tooltips: wide text with tags
// ("<b>", "<action name=x>", "<img name=t.png float=right>", ...) turned,
// once, into paragraphs of text runs, separators, images and items, each
// with its resolved style and font. Layout fields of the elements are left
// for the hypertext element's drawer to fill.
//
// Server text is hostile: open tags are limited in depth, floating
// elements in number, sizes and margins clamped, and every element shares
// the chain of open tags instead of copying it, so memory and time stay
// linear in the length of the text.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/system/types.h"
#include "engine/core/vector2d.h"
#include "engine/core/vector3d.h"
#include "engine/video/SColor.h"

namespace engine::gui
{
class IGUIFont;
}

class ParsedText
{
public:
	enum ElementType : u8
	{
		ELEMENT_TEXT = 0,
		ELEMENT_SEPARATOR = 1,
		ELEMENT_IMAGE = 2,
		ELEMENT_ITEM = 3,
	};
	enum BackgroundType : u8
	{
		BACKGROUND_NONE = 0,
		BACKGROUND_COLOR = 1,
	};
	enum FloatType : u8
	{
		FLOAT_NONE = 0,
		FLOAT_RIGHT = 1,
		FLOAT_LEFT = 2,
	};
	enum HalignType : u8
	{
		HALIGN_CENTER = 0,
		HALIGN_LEFT = 1,
		HALIGN_RIGHT = 2,
		HALIGN_JUSTIFY = 3,
	};
	enum ValignType : u8
	{
		VALIGN_MIDDLE = 0,
		VALIGN_TOP = 1,
		VALIGN_BOTTOM = 2,
	};
	enum EndReason : u8
	{
		ER_NONE = 0,
		ER_TAG = 1,
		ER_NEWLINE = 2,
	};

	// Style property name → value ("fontsize", "color", "halign", ...).
	using StyleList = std::map<std::string, std::string>;
	using AttrsList = std::map<std::string, std::string>;

	struct Tag
	{
		std::string name;
		AttrsList attrs;
		// Owned by the document; shared by every tag opened from one
		// definition.
		const StyleList *style = nullptr;
	};

	// One link of the open-tag stack as it stood at some moment: the tag,
	// the link below it, and the style of the whole stack from the root up
	// to this tag (an index into the document's resolved styles). Links
	// are never changed once made, so elements share them.
	struct TagLink
	{
		const Tag *tag = nullptr;
		const TagLink *older = nullptr;
		u32 style = 0;
		u32 depth = 0;
	};

	struct Element
	{
		// The open tags when the element began, newest first.
		const TagLink *tags = nullptr;
		ElementType type = ELEMENT_TEXT;
		std::wstring text;
		core::dimension2d<u32> dim;
		core::vector2d<s32> pos;
		s32 drawwidth = 0;
		FloatType floating = FLOAT_NONE;
		gui::IGUIFont *font = nullptr;
		video::SColor color;
		video::SColor hovercolor;
		bool underline = false;
		s32 baseline = 0;
		v3s16 angle;
		v3s16 rotation;
		s32 margin = 10;

		// The newest open tag of that name, or null.
		const Tag *newestTag(std::string_view name) const;
		bool hasTag(const Tag *tag) const;
		// Names of the open tags, newest first (root last).
		std::vector<std::string> tagNames() const;
	};

	struct Paragraph
	{
		std::vector<Element> elements;
		HalignType halign = HALIGN_LEFT;
		s32 margin = 10;
	};

	// Deeper nesting than this is shown as text: no real document needs it,
	// and every tag costs a walk of the stack when it closes.
	static constexpr u32 k_max_open_tags = 100;
	// Further floating images and items stay in the text flow: layout
	// compares every line with every floating rectangle.
	static constexpr size_t k_max_floating = 64;
	// Image and item sizes, margins and font sizes beyond what any screen
	// shows are clamped to these.
	static constexpr u32 k_max_element_size = 16384;
	static constexpr s32 k_max_margin = 1000;
	static constexpr s32 k_max_font_size = 256;

	// text stops at its first NUL character, if any.
	ParsedText(std::wstring_view text, video::SColor color);
	~ParsedText();
	ParsedText(const ParsedText &) = delete;
	ParsedText &operator=(const ParsedText &) = delete;

	std::vector<Paragraph> m_paragraphs;
	s32 m_margin = 3;
	ValignType m_valign = VALIGN_TOP;
	BackgroundType m_background_type = BACKGROUND_NONE;
	video::SColor m_background_color;

	const Tag &rootTag() const { return m_root_tag; }
	// The style an element was made with: its open tags' styles, oldest
	// first, a newer one overriding an older.
	const StyleList &styleOf(const Element &e) const { return m_resolved[e.tags->style]; }

private:
	void enterElement(ElementType type);
	void endParagraph(EndReason reason);
	// Parses the tag whose "<" is at cursor; returns the index after its
	// ">", or 0 when it is not a handled tag.
	size_t parseTag(std::wstring_view text, size_t cursor);
	bool handleTag(const std::string &name, bool end, AttrsList &attrs);
	bool handleImageOrItem(bool is_item, const AttrsList &attrs);
	void applyGlobal(const AttrsList &attrs);
	Tag *newTag(const std::string &name, const AttrsList &attrs);
	bool openTag(const std::string &name, const AttrsList &attrs, const StyleList *style);
	void closeTag(const std::string &name);
	const TagLink *pushLink(const Tag *tag, const TagLink *older);
	void rebuildActiveLinks();
	void parseGenericStyleAttr(const std::string &name, const std::string &value, StyleList &style);
	void appendCharacter(ElementType type, wchar_t c);
	const StyleList *ownStyle(StyleList style);
	u32 resolveStyle(u32 older, const StyleList *own);
	// What elements take from a resolved style, worked out once per style.
	struct Look
	{
		bool made = false;
		gui::IGUIFont *font = nullptr;
		video::SColor color;
		video::SColor hovercolor;
		bool underline = false;
		HalignType halign = HALIGN_LEFT;
	};
	const Look &lookOf(u32 style);

	Tag m_root_tag;
	// Every style list made while parsing; never freed before the
	// document, so their addresses identify them.
	std::deque<StyleList> m_style_lists;
	std::map<std::string, const StyleList *> m_elementtags;
	std::map<std::string, const StyleList *> m_paragraphtags;
	// Resolved styles, each content once, and the style a tag's own style
	// makes of an older resolved one.
	std::vector<StyleList> m_resolved;
	std::vector<Look> m_looks;
	std::map<StyleList, u32> m_resolved_index;
	std::map<std::pair<u32, const StyleList *>, u32> m_transitions;
	std::deque<Tag> m_tags;
	std::deque<TagLink> m_links;
	const TagLink *m_active = nullptr;
	Element *m_element = nullptr;
	Paragraph *m_paragraph = nullptr;
	bool m_empty_paragraph = true;
	EndReason m_end_paragraph_reason = ER_NONE;
	size_t m_floating_count = 0;
	bool m_warned_depth = false;
	bool m_warned_floating = false;
};
