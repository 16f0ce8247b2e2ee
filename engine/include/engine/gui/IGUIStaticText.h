// A caption the user cannot edit: one line, or lines broken to the width.
#pragma once

#include "engine/gui/IGUIElement.h"
#include "engine/video/SColor.h"

namespace engine
{
namespace gui
{

class IGUIFont;

class IGUIStaticText : public IGUIElement
{
public:
	IGUIStaticText(IGUIEnvironment *environment, IGUIElement *parent, s32 id, const core::rect<s32> &rectangle) :
		IGUIElement(EGUIET_STATIC_TEXT, environment, parent, id, rectangle)
	{}

	virtual void setOverrideFont(IGUIFont *font = nullptr) = 0;
	virtual IGUIFont *getOverrideFont() const = 0;
	// The override font, else the skin's default font; null without a skin.
	virtual IGUIFont *getActiveFont() const = 0;
	virtual void setOverrideColor(video::SColor color) = 0;
	virtual video::SColor getOverrideColor() const = 0;
	virtual video::SColor getActiveColor() const = 0;
	virtual void enableOverrideColor(bool enable) = 0;
	virtual bool isOverrideColorEnabled() const = 0;
	// Also switches the background on.
	virtual void setBackgroundColor(video::SColor color) = 0;
	virtual void setDrawBackground(bool draw) = 0;
	virtual bool isDrawBackgroundEnabled() const = 0;
	virtual video::SColor getBackgroundColor() const = 0;
	virtual void setDrawBorder(bool draw) = 0;
	virtual bool isDrawBorderEnabled() const = 0;
	virtual void setTextAlignment(EGUI_ALIGNMENT horizontal, EGUI_ALIGNMENT vertical) = 0;
	virtual void setWordWrap(bool enable) = 0;
	virtual bool isWordWrapEnabled() const = 0;
	// Of the broken lines with word wrap, else of the whole text.
	virtual s32 getTextHeight() const = 0;
	virtual s32 getTextWidth() const = 0;
	// Off: the text may be drawn beyond the element.
	virtual void setTextRestrainedInside(bool restrainedInside) = 0;
	virtual bool isTextRestrainedInside() const = 0;
	// Lines are broken from the end of the text.
	virtual void setRightToLeft(bool rtl) = 0;
	virtual bool isRightToLeft() const = 0;
};

} // namespace gui
} // namespace engine
