// The toolkit's list box. The file open dialog and the combo box's
// drop-down list are list boxes too.
#pragma once

#include <vector>

#include "engine/gui/IGUIListBox.h"

namespace engine
{
namespace gui
{

class IGUIFont;

class CGUIListBox : public IGUIListBox
{
public:
	CGUIListBox(IGUIEnvironment *environment, IGUIElement *parent, s32 id, core::rect<s32> rectangle,
			bool clip = true, bool drawBack = false, bool moveOverSelect = false);
	~CGUIListBox() override;

	bool OnEvent(const SEvent &event) override;
	void updateAbsolutePosition() override;
	void draw() override;

	u32 getItemCount() const override { return static_cast<u32>(Items.size()); }
	const wchar_t *getListItem(u32 index) const override;
	u32 addItem(const wchar_t *text) override { return addItem(text, -1); }
	u32 addItem(const wchar_t *text, s32 icon) override;
	void removeItem(u32 index) override;
	s32 getItemAt(s32 xpos, s32 ypos) const override;
	s32 getIcon(u32 index) const override;
	void setSpriteBank(IGUISpriteBank *bank) override;
	void clear() override;
	s32 getSelected() const override { return Selected; }
	void setSelected(s32 index) override;
	void setSelected(const wchar_t *item) override;
	void setAutoScrollEnabled(bool scroll) override { AutoScroll = scroll; }
	bool isAutoScrollEnabled() const override { return AutoScroll; }
	void setItemOverrideColor(u32 index, video::SColor color) override;
	void setItemOverrideColor(u32 index, EGUI_LISTBOX_COLOR colorType, video::SColor color) override;
	void clearItemOverrideColor(u32 index) override;
	void clearItemOverrideColor(u32 index, EGUI_LISTBOX_COLOR colorType) override;
	bool hasItemOverrideColor(u32 index, EGUI_LISTBOX_COLOR colorType) const override;
	video::SColor getItemOverrideColor(u32 index, EGUI_LISTBOX_COLOR colorType) const override;
	video::SColor getItemDefaultColor(EGUI_LISTBOX_COLOR colorType) const override;
	void setItem(u32 index, const wchar_t *text, s32 icon) override;
	u32 insertItem(u32 index, const wchar_t *text, s32 icon) override;
	void swapItems(u32 index1, u32 index2) override;
	void setItemHeight(s32 height) override;
	void setDrawBackground(bool draw) override { DrawBackground = draw; }
	IGUIScrollBar *getVerticalScrollBar() const override { return VerticalScrollBar; }

	// The names under which an item's colour kind is stored: its use
	// flag and its colour. False for a kind that is no colour.
	static bool getSerializationLabels(EGUI_LISTBOX_COLOR colorType, const char *&useColorLabel,
			const char *&colorLabel);

	// Layout numbers for tests and the widgets built on the list.
	s32 getItemHeight() const { return ItemHeight; }
	s32 getIconColumnWidth() const { return IconColumnWidth; }

	struct ListItem
	{
		core::string<wchar_t> Text;
		s32 Icon = -1;
		struct ListItemOverrideColor
		{
			bool Use = false;
			video::SColor Color{0};
		};
		ListItemOverrideColor OverrideColors[EGUI_LBC_COUNT];
	};

private:
	void recalculateItemHeight();
	void recalculateItemWidth(s32 icon);
	void recalculateScrollPos();
	void selectNew(s32 ypos, bool onlyHover = false);
	void updateScrollBarSize(s32 size);
	bool typeAhead(wchar_t c);
	void sendListEvent(EGUI_EVENT_TYPE type);
	// An unabsorbed event climbs to the parent, whose answer counts.
	bool passOn(const SEvent &event);
	// An item height of 0 (an empty font) counts as 1 in divisions.
	s32 dividingItemHeight() const { return ItemHeight > 0 ? ItemHeight : 1; }
	video::SColor itemColor(const ListItem &item, EGUI_LISTBOX_COLOR kind) const;

	std::vector<ListItem> Items;
	s32 Selected = -1;
	s32 ItemHeight = 0;
	s32 ItemHeightFixed = 0;
	s32 ContentHeight = 0;
	s32 IconColumnWidth = 0;
	IGUIFont *Font = nullptr;
	IGUISpriteBank *SpriteBank = nullptr;
	IGUIScrollBar *VerticalScrollBar = nullptr;
	u32 LastSelectTime = 0;
	u32 TypeAheadTime = 0;
	core::string<wchar_t> TypeAheadBuffer;
	bool MouseSelecting = false;
	bool DrawBackground;
	bool SelectOnHover;
	bool AutoScroll = true;
};

} // namespace gui
} // namespace engine
