// Tab pages and the control that shows one of them at a time, with a row
// of tab buttons along its top or bottom edge.
#pragma once

#include "engine/gui/IGUIElement.h"
#include "engine/video/SColor.h"

namespace engine
{
namespace gui
{

// A page: a container whose caption is its element text.
class IGUITab : public IGUIElement
{
public:
	IGUITab(IGUIEnvironment *environment, IGUIElement *parent, s32 id, const core::rect<s32> &rectangle) :
		IGUIElement(EGUIET_TAB, environment, parent, id, rectangle)
	{}

	virtual void setDrawBackground(bool draw = true) = 0;
	virtual void setBackgroundColor(video::SColor c) = 0;
	virtual bool isDrawingBackground() const = 0;
	virtual video::SColor getBackgroundColor() const = 0;
	virtual void setTextColor(video::SColor c) = 0;
	// The colour set, else the skin's button text colour.
	virtual video::SColor getTextColor() const = 0;
};

class IGUITabControl : public IGUIElement
{
public:
	IGUITabControl(IGUIEnvironment *environment, IGUIElement *parent, s32 id, const core::rect<s32> &rectangle) :
		IGUIElement(EGUIET_TAB_CONTROL, environment, parent, id, rectangle)
	{}

	// The first page added becomes the active one. Borrowed.
	virtual IGUITab *addTab(const wchar_t *caption, s32 id = -1) = 0;
	virtual s32 addTab(IGUITab *tab) = 0;
	// Null for an index below 0 or past the count.
	virtual IGUITab *insertTab(s32 index, const wchar_t *caption, s32 id = -1) = 0;
	// -1 for a null page, a page already held or an index past the count.
	virtual s32 insertTab(s32 index, IGUITab *tab, bool serializationMode = false) = 0;
	virtual void removeTab(s32 index) = 0;
	virtual void clear() = 0;
	virtual s32 getTabCount() const = 0;
	// Null for an index out of range.
	virtual IGUITab *getTab(s32 index) const = 0;
	virtual s32 getTabIndex(const IGUIElement *tab) const = 0;
	// False, changing nothing, for an index out of range.
	virtual bool setActiveTab(s32 index) = 0;
	virtual bool setActiveTab(IGUITab *tab) = 0;
	virtual s32 getActiveTab() const = 0;
	// The tab button under an absolute point, -1 for none.
	virtual s32 getTabAt(s32 xpos, s32 ypos) const = 0;
	virtual void setTabHeight(s32 height) = 0;
	virtual s32 getTabHeight() const = 0;
	// 0 or less: no limit.
	virtual void setTabMaxWidth(s32 width) = 0;
	virtual s32 getTabMaxWidth() const = 0;
	// EGUIA_UPPERLEFT puts the row at the top, anything else at the bottom.
	virtual void setTabVerticalAlignment(EGUI_ALIGNMENT alignment) = 0;
	virtual EGUI_ALIGNMENT getTabVerticalAlignment() const = 0;
	// Pixels added to each caption's width.
	virtual void setTabExtraWidth(s32 extraWidth) = 0;
	virtual s32 getTabExtraWidth() const = 0;
};

} // namespace gui
} // namespace engine
