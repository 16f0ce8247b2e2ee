// The hypertext element of forms and hypertext tooltips: a parsed markup
// document (hypertext_markup.h) laid out in lines around floating images
// and items, with a scroll bar when it is taller than the element, hover
// feedback over action links, and a button-clicked event ("action:<name>")
// when a link is clicked, its URL handed to the game. Main thread only.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "base/system/types.h"
#include "engine/core/dimension2d.h"
#include "engine/core/rect.h"
#include "engine/gui/ICursorControl.h"
#include "engine/gui/IGUIElement.h"
#include "engine/video/SColor.h"
#include "gui/widgets/hypertext_markup.h"
#include "gui/widgets/style_spec.h"

class ISimpleTextureSource;
class IItemMeshClient;
class GUIScrollBar;

// Measures, lays out and draws one document.
class TextDrawer
{
public:
	struct RectWithMargin
	{
		core::rect<s32> rect;
		s32 margin = 0;
	};

	// client may be null: items are then not drawn.
	TextDrawer(std::wstring_view text, IItemMeshClient *client, gui::IGUIEnvironment *environment,
			ISimpleTextureSource *tsrc, video::SColor background_color, video::SColor text_color);
	~TextDrawer();
	TextDrawer(const TextDrawer &) = delete;
	TextDrawer &operator=(const TextDrawer &) = delete;

	// Only the rectangle's size matters.
	void place(const core::rect<s32> &dest_rect);
	void draw(const core::rect<s32> &clip_rect, const core::vector2d<s32> &dest_offset);
	void applyStyleSpecToText(const StyleSpec &style);

	// The first element containing the point (relative to the text
	// origin), in document order, or null.
	const ParsedText::Element *getElementAt(core::vector2d<s32> pos) const;
	// The newest action tag of the element under the point, or null.
	const ParsedText::Tag *getActionTag(core::vector2d<s32> pos) const;

	void setHoverTag(const ParsedText::Tag *tag) { m_hovertag = tag; }
	const ParsedText::Tag *getHoverTag() const { return m_hovertag; }
	s32 getHeight() const { return m_height; }
	s32 getVoffset() const { return m_voffset; }
	const ParsedText &getText() const { return m_text; }
	const std::vector<RectWithMargin> &getFloating() const { return m_floating; }
	bool hasBorder() const { return m_border; }
	video::ITexture *getBackgroundImage() const { return m_background_image; }
	const core::rect<s32> &getBackgroundMiddle() const { return m_background_middle; }

private:
	struct ItemCache;
	void measure();
	void drawItem(const ParsedText::Element &e, const core::rect<s32> &rect, const core::rect<s32> &clip);

	const ParsedText::Tag *m_hovertag = nullptr;
	ParsedText m_text;
	IItemMeshClient *m_client;
	ISimpleTextureSource *m_tsrc;
	gui::IGUIEnvironment *m_guienv;
	s32 m_height = 0;
	s32 m_voffset = 0;
	std::vector<RectWithMargin> m_floating;
	video::SColor m_defaultbgcolor;
	// Background image, its nine-slice middle and the frame (from a style).
	video::ITexture *m_background_image = nullptr;
	core::rect<s32> m_background_middle;
	bool m_border = false;
	// Item strings read once; refused ones are logged once and skipped.
	std::unique_ptr<ItemCache> m_items;
};

class GUIHyperText : public gui::IGUIElement
{
public:
	static constexpr gui::EGUI_ELEMENT_TYPE k_element_type = static_cast<gui::EGUI_ELEMENT_TYPE>(15);

	// delayed: the first two draws show nothing (tooltips appear once
	// their place is settled).
	GUIHyperText(std::wstring_view text, gui::IGUIEnvironment *environment, gui::IGUIElement *parent, s32 id,
			const core::rect<s32> &rectangle, IItemMeshClient *client, ISimpleTextureSource *tsrc,
			video::SColor background_color, video::SColor text_color, bool delayed = false);
	~GUIHyperText() override;

	void setStyles(const std::array<StyleSpec, StyleSpec::NUM_STATES> &styles);
	void checkHover(s32 x, s32 y);

	bool OnEvent(const SEvent &event) override;
	void draw() override;

	// Read access for forms and tests.
	const TextDrawer &getDrawer() const { return m_drawer; }
	GUIScrollBar *getScrollBar() const { return m_vscrollbar; }
	core::vector2d<s32> getTextScrollPos() const { return m_text_scrollpos; }
	// How many times the document was laid out (it is only when the
	// element's size or styles change).
	u32 getLayoutCount() const { return m_layout_count; }

private:
	void layout();
	// The element under a screen point, relative to this element's text.
	core::vector2d<s32> toTextPoint(s32 x, s32 y) const;
	void setCursor(gui::ECURSOR_ICON icon);

	ISimpleTextureSource *m_tsrc;
	GUIScrollBar *m_vscrollbar = nullptr;
	TextDrawer m_drawer;
	s32 m_scrollbar_width = 16;
	core::rect<s32> m_display_text_rect;
	core::vector2d<s32> m_text_scrollpos;
	s32 m_drawing_counter = 0;
	video::SColor m_default_bgcolor;
	video::SColor m_default_textcolor;
	bool m_layout_valid = false;
	core::dimension2d<s32> m_layout_size;
	u32 m_layout_count = 0;
};
