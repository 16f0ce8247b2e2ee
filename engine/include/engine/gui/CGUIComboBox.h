// The toolkit's combo box: its open list is a list box below the field,
// or above it near the bottom of the screen.
#pragma once

#include <vector>

#include "engine/gui/IGUIComboBox.h"

namespace engine
{
namespace gui
{

class IGUIButton;
class IGUIFont;
class IGUIListBox;
class IGUIStaticText;

class CGUIComboBox : public IGUIComboBox
{
public:
	CGUIComboBox(IGUIEnvironment *environment, IGUIElement *parent, s32 id, core::rect<s32> rectangle);
	~CGUIComboBox() override = default;

	bool OnEvent(const SEvent &event) override;
	void draw() override;
	// The selected item's text, empty without one.
	const wchar_t *getText() const override;

	u32 getItemCount() const override { return static_cast<u32>(Items.size()); }
	const wchar_t *getItem(u32 index) const override;
	u32 getItemData(u32 index) const override;
	s32 getIndexForItemData(u32 data) const override;
	u32 addItem(const wchar_t *text, u32 data = 0) override;
	void removeItem(u32 index) override;
	void clear() override;
	s32 getSelected() const override { return Selected; }
	void setSelected(s32 index) override;
	void setAndSendSelected(s32 index) override;
	void setTextAlignment(EGUI_ALIGNMENT horizontal, EGUI_ALIGNMENT vertical) override;
	void setMaxSelectionRows(u32 max) override;
	u32 getMaxSelectionRows() const override { return MaxSelectionRows; }

	// The open list, null while closed; for tests and callers that style it.
	IGUIListBox *getDropDownList() const { return DropDownList; }
	IGUIButton *getDropDownButton() const { return DropDownButton; }

	struct SComboData
	{
		core::string<wchar_t> Text;
		u32 Data = 0;
	};

private:
	void updateListButtonWidth(s32 width);
	void openCloseMenu();
	void sendSelectionChangedEvent();
	// Back inside [0, count - 1] (or -1 for no items) after a step.
	void clampSelection();
	bool passOn(const SEvent &event);
	bool isInsideThisOrList(const core::vector2d<s32> &p) const;

	IGUIButton *DropDownButton = nullptr;
	IGUIStaticText *SelectedTextLabel = nullptr;
	IGUIListBox *DropDownList = nullptr;
	IGUIElement *LastSeenFocus = nullptr;
	std::vector<SComboData> Items;
	s32 Selected = -1;
	EGUI_ALIGNMENT TextHAlign = EGUIA_UPPERLEFT;
	EGUI_ALIGNMENT TextVAlign = EGUIA_CENTER;
	u32 MaxSelectionRows = 5;
	bool FocusInside = false;
	IGUIFont *ListFont = nullptr;
};

} // namespace gui
} // namespace engine
