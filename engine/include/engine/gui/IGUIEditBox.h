// A text entry field: single-line or multi-line, optionally word-wrapped,
// with a cursor, a selection, the clipboard, a maximum length and a
// password mode that masks the text.
#pragma once

#include "engine/gui/IGUIElement.h"
#include "engine/video/SColor.h"

namespace engine
{
namespace gui
{

class IGUIFont;

class IGUIEditBox : public IGUIElement
{
public:
	IGUIEditBox(IGUIEnvironment *environment, IGUIElement *parent, s32 id, const core::rect<s32> &rectangle) :
		IGUIElement(EGUIET_EDIT_BOX, environment, parent, id, rectangle)
	{}

	virtual void setOverrideFont(IGUIFont *font = nullptr) = 0;
	virtual IGUIFont *getOverrideFont() const = 0;
	// The override font, else the skin's default font; null without a skin.
	virtual IGUIFont *getActiveFont() const = 0;
	virtual void setOverrideColor(video::SColor color) = 0;
	virtual video::SColor getOverrideColor() const = 0;
	virtual void enableOverrideColor(bool enable) = 0;
	virtual bool isOverrideColorEnabled() const = 0;
	virtual void setDrawBackground(bool draw) = 0;
	virtual bool isDrawBackgroundEnabled() const = 0;
	virtual void setDrawBorder(bool border) = 0;
	virtual bool isDrawBorderEnabled() const = 0;
	virtual void setTextAlignment(EGUI_ALIGNMENT horizontal, EGUI_ALIGNMENT vertical) = 0;
	virtual void setWordWrap(bool enable) = 0;
	virtual bool isWordWrapEnabled() const = 0;
	// Line feeds start new lines and Enter types one.
	virtual void setMultiLine(bool enable) = 0;
	virtual bool isMultiLineEnabled() const = 0;
	// Scroll so that the cursor stays visible.
	virtual void setAutoScroll(bool enable) = 0;
	virtual bool isAutoScrollEnabled() const = 0;
	// Switching it on turns word wrap and multi-line off.
	virtual void setPasswordBox(bool passwordBox, wchar_t passwordChar = L'*') = 0;
	virtual bool isPasswordBox() const = 0;
	virtual bool isWritable() const = 0;
	// A box the user cannot change is no tab stop either.
	virtual void setWritable(bool writable) = 0;
	// The extent of all display lines, in pixels.
	virtual core::dimension2d<u32> getTextDimension() = 0;
	// 0 means no limit; a longer text is cut at once.
	virtual void setMax(u32 max) = 0;
	virtual u32 getMax() const = 0;
	virtual void setCursorChar(const wchar_t cursorChar) = 0;
	virtual wchar_t getCursorChar() const = 0;
	// Half a blink period in milliseconds; 0 keeps the cursor shown.
	virtual void setCursorBlinkTime(u32 timeMs) = 0;
	virtual u32 getCursorBlinkTime() const = 0;
};

} // namespace gui
} // namespace engine
