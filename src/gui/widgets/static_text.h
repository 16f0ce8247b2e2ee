// The program's label: an engine static text whose text carries a colour
// per character (and maybe a background colour), broken into lines for its
// width left to right or right to left, with soft hyphens as break points,
// and drawn with the FreeType font's coloured draw.
#pragma once

#include <string_view>

#include "base/system/types.h"
#include "base/text/enriched_string.h"
#include "engine/gui/IGUIStaticText.h"

namespace widgets
{

class StaticText : public gui::IGUIStaticText
{
public:
	// Made inside env (under its root when parent is null); the parent
	// holds the only reference when this returns.
	static StaticText *add(gui::IGUIEnvironment *env, std::wstring_view text, const core::rect<s32> &rectangle,
			bool border = false, bool wordWrap = true, gui::IGUIElement *parent = nullptr, s32 id = -1,
			bool fillBackground = false);

	StaticText(const EnrichedString &text, bool border, gui::IGUIEnvironment *environment,
			gui::IGUIElement *parent, s32 id, const core::rect<s32> &rectangle, bool background = false);
	~StaticText() override;

	void draw() override;
	void updateAbsolutePosition() override;
	// Translated, colour escapes parsed, in the override colour.
	void setText(const wchar_t *text) override;
	void setText(const EnrichedString &text);
	bool hasType(gui::EGUI_ELEMENT_TYPE type) const override;

	void setOverrideFont(gui::IGUIFont *font = nullptr) override;
	gui::IGUIFont *getOverrideFont() const override { return m_override_font; }
	gui::IGUIFont *getActiveFont() const override;
	void setOverrideColor(video::SColor color) override;
	video::SColor getOverrideColor() const override { return m_text.getDefaultColor(); }
	video::SColor getActiveColor() const override { return m_text.getDefaultColor(); }
	// The override colour is always on: the text's default colour is it.
	void enableOverrideColor(bool) override {}
	bool isOverrideColorEnabled() const override { return true; }
	void setBackgroundColor(video::SColor color) override;
	void setDrawBackground(bool draw) override { m_background = draw; }
	bool isDrawBackgroundEnabled() const override { return m_background; }
	video::SColor getBackgroundColor() const override;
	void setDrawBorder(bool draw) override { m_border = draw; }
	bool isDrawBorderEnabled() const override { return m_border; }
	void setTextAlignment(gui::EGUI_ALIGNMENT horizontal, gui::EGUI_ALIGNMENT vertical) override;
	void setWordWrap(bool enable) override;
	bool isWordWrapEnabled() const override { return m_word_wrap; }
	s32 getTextHeight() const override;
	s32 getTextWidth() const override;
	void setTextRestrainedInside(bool restrained) override { m_restrain_text_inside = restrained; }
	bool isTextRestrainedInside() const override { return m_restrain_text_inside; }
	void setRightToLeft(bool rtl) override;
	bool isRightToLeft() const override { return m_right_to_left; }
	// A text drawn over the game (debug lines, chat, profiler, status) is
	// no target: the hit test passes through it to what lies behind, so a
	// window under it still gets its clicks.
	void setPointerTransparent(bool transparent) { m_pointer_transparent = transparent; }
	bool isPointInside(const core::vector2d<s32> &point) const override;

	// Where draw puts the text (its lines' extent, placed by the
	// alignment), in screen pixels; it may reach past the element's box.
	core::rect<s32> drawnTextRect() const;
	// The display lines joined by line feeds, colours kept.
	const EnrichedString &getBrokenText() const { return m_broken_text; }
	void updateText();

private:
	// The element's box with its upper-left corner moved to where the
	// text starts.
	core::rect<s32> alignedTextFrame(gui::IGUIFont *font) const;
	s32 partWidth(gui::IGUIFont *font, const EnrichedString &part) const;
	void finishLine(const EnrichedString &line);
	void breakLeftToRight(gui::IGUIFont *font, s32 width);
	void breakRightToLeft(gui::IGUIFont *font, s32 width);

	gui::EGUI_ALIGNMENT m_halign = gui::EGUIA_UPPERLEFT;
	gui::EGUI_ALIGNMENT m_valign = gui::EGUIA_UPPERLEFT;
	bool m_border;
	bool m_word_wrap = false;
	bool m_background;
	bool m_restrain_text_inside = true;
	bool m_right_to_left = false;
	bool m_pointer_transparent = false;
	gui::IGUIFont *m_override_font = nullptr;
	gui::IGUIFont *m_last_break_font = nullptr;
	EnrichedString m_text;
	// The text's background colour; the text type keeps the one it was
	// built with, the element may set its own.
	bool m_has_background_color = false;
	video::SColor m_background_color;
	EnrichedString m_broken_text;
};

} // namespace widgets
