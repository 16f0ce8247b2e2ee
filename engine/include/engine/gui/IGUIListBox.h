// A single-selection list: one line of text per item, an optional icon
// from a sprite bank, per-item colours and a scroll bar shown only when
// the items do not fit.
#pragma once

#include "engine/gui/IGUIElement.h"
#include "engine/video/SColor.h"

namespace engine
{
namespace gui
{

class IGUIScrollBar;
class IGUISpriteBank;

// The colour kinds of an item.
enum EGUI_LISTBOX_COLOR : s32
{
	EGUI_LBC_TEXT = 0,
	EGUI_LBC_TEXT_HIGHLIGHT,
	EGUI_LBC_ICON,
	EGUI_LBC_ICON_HIGHLIGHT,
	EGUI_LBC_COUNT
};

class IGUIListBox : public IGUIElement
{
public:
	IGUIListBox(IGUIEnvironment *environment, IGUIElement *parent, s32 id, const core::rect<s32> &rectangle) :
		IGUIElement(EGUIET_LIST_BOX, environment, parent, id, rectangle)
	{}

	virtual u32 getItemCount() const = 0;
	// Null for an index out of range.
	virtual const wchar_t *getListItem(u32 index) const = 0;
	virtual u32 addItem(const wchar_t *text) = 0;
	// icon: a sprite number of the bank, -1 for none.
	virtual u32 addItem(const wchar_t *text, s32 icon) = 0;
	virtual void removeItem(u32 index) = 0;
	// The item under an absolute point, -1 for none.
	virtual s32 getItemAt(s32 xpos, s32 ypos) const = 0;
	virtual s32 getIcon(u32 index) const = 0;
	virtual void setSpriteBank(IGUISpriteBank *bank) = 0;
	virtual void clear() = 0;
	virtual s32 getSelected() const = 0;
	// Sends no event.
	virtual void setSelected(s32 index) = 0;
	// The first item with exactly this text; none for null or no match.
	virtual void setSelected(const wchar_t *item) = 0;
	virtual void setAutoScrollEnabled(bool scroll) = 0;
	virtual bool isAutoScrollEnabled() const = 0;
	virtual void setItemOverrideColor(u32 index, video::SColor color) = 0;
	virtual void setItemOverrideColor(u32 index, EGUI_LISTBOX_COLOR colorType, video::SColor color) = 0;
	virtual void clearItemOverrideColor(u32 index) = 0;
	virtual void clearItemOverrideColor(u32 index, EGUI_LISTBOX_COLOR colorType) = 0;
	virtual bool hasItemOverrideColor(u32 index, EGUI_LISTBOX_COLOR colorType) const = 0;
	virtual video::SColor getItemOverrideColor(u32 index, EGUI_LISTBOX_COLOR colorType) const = 0;
	virtual video::SColor getItemDefaultColor(EGUI_LISTBOX_COLOR colorType) const = 0;
	virtual void setItem(u32 index, const wchar_t *text, s32 icon) = 0;
	// Before index; the selection is not moved.
	virtual u32 insertItem(u32 index, const wchar_t *text, s32 icon) = 0;
	virtual void swapItems(u32 index1, u32 index2) = 0;
	// A fixed height that the skin's font no longer changes.
	virtual void setItemHeight(s32 height) = 0;
	virtual void setDrawBackground(bool draw) = 0;
	virtual IGUIScrollBar *getVerticalScrollBar() const = 0;
};

} // namespace gui
} // namespace engine
