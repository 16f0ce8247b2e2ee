// A drop-down selection: a field showing the selected item's text and an
// arrow button that opens a list of all items. Each item carries a value
// of the caller's.
#pragma once

#include "engine/gui/IGUIElement.h"

namespace engine
{
namespace gui
{

class IGUIComboBox : public IGUIElement
{
public:
	IGUIComboBox(IGUIEnvironment *environment, IGUIElement *parent, s32 id, const core::rect<s32> &rectangle) :
		IGUIElement(EGUIET_COMBO_BOX, environment, parent, id, rectangle)
	{}

	virtual u32 getItemCount() const = 0;
	// Null for an index out of range.
	virtual const wchar_t *getItem(u32 index) const = 0;
	// 0 for an index out of range.
	virtual u32 getItemData(u32 index) const = 0;
	// The first item holding data, -1 for none.
	virtual s32 getIndexForItemData(u32 data) const = 0;
	// The first item added is selected.
	virtual u32 addItem(const wchar_t *text, u32 data = 0) = 0;
	virtual void removeItem(u32 index) = 0;
	virtual void clear() = 0;
	virtual s32 getSelected() const = 0;
	// -1 selects nothing; other indices out of range change nothing. No
	// event.
	virtual void setSelected(s32 index) = 0;
	// As setSelected, and the parent hears of it even without a change.
	virtual void setAndSendSelected(s32 index) = 0;
	virtual void setTextAlignment(EGUI_ALIGNMENT horizontal, EGUI_ALIGNMENT vertical) = 0;
	// Rows the open list shows before it scrolls.
	virtual void setMaxSelectionRows(u32 max) = 0;
	virtual u32 getMaxSelectionRows() const = 0;
};

} // namespace gui
} // namespace engine
