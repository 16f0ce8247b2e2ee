#include "engine/gui/CGUIComboBox.h"

#include <algorithm>

#include "engine/gui/CGUIListBox.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/key_codes.h"

namespace engine
{
namespace gui
{

namespace
{

// The arrow button's width without a skin.
constexpr s32 k_combo_default_button_width = 15;
// Space around the button and the label inside the field.
constexpr s32 k_combo_inset = 2;
// Room above and below the text of a row of the open list.
constexpr s32 k_combo_row_padding = 4;

bool isInsideOf(const IGUIElement *element, const IGUIElement *ancestor)
{
	for (const IGUIElement *e = element; e; e = e->getParent())
		if (e == ancestor)
			return true;
	return false;
}

} // namespace

CGUIComboBox::CGUIComboBox(IGUIEnvironment *environment, IGUIElement *parent, s32 id, core::rect<s32> rectangle) :
	IGUIComboBox(environment, parent, id, rectangle)
{
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	if (Environment) {
		DropDownButton = Environment->addButton(core::rect<s32>(0, 0, 1, 1), this, -1, L"");
		if (skin && skin->getSpriteBank()) {
			DropDownButton->setSpriteBank(skin->getSpriteBank());
			const s32 arrow = static_cast<s32>(skin->getIcon(EGDI_CURSOR_DOWN));
			DropDownButton->setSprite(EGBS_BUTTON_UP, arrow, skin->getColor(EGDC_WINDOW_SYMBOL), false);
			DropDownButton->setSprite(EGBS_BUTTON_DOWN, arrow, skin->getColor(EGDC_WINDOW_SYMBOL), false);
		}
		DropDownButton->setAlignment(EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT);
		DropDownButton->setSubElement(true);
		DropDownButton->setTabStop(false);

		SelectedTextLabel =
				Environment->addStaticText(L"", core::rect<s32>(0, 0, 1, 1), false, false, this, -1, false);
		SelectedTextLabel->setSubElement(true);
		SelectedTextLabel->setAlignment(EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT);
		SelectedTextLabel->setTextAlignment(EGUIA_UPPERLEFT, EGUIA_CENTER);
		if (skin)
			SelectedTextLabel->setOverrideColor(skin->getColor(EGDC_BUTTON_TEXT));
		SelectedTextLabel->enableOverrideColor(true);
	}
	updateListButtonWidth(skin ? skin->getSize(EGDS_SCROLLBAR_SIZE) : k_combo_default_button_width);
	setTabStop(true);
	setTabOrder(-1);
}

const wchar_t *CGUIComboBox::getText() const
{
	const wchar_t *text = Selected >= 0 ? getItem(static_cast<u32>(Selected)) : nullptr;
	return text ? text : L"";
}

const wchar_t *CGUIComboBox::getItem(u32 index) const
{
	return index < Items.size() ? Items[index].Text.c_str() : nullptr;
}

u32 CGUIComboBox::getItemData(u32 index) const
{
	return index < Items.size() ? Items[index].Data : 0;
}

s32 CGUIComboBox::getIndexForItemData(u32 data) const
{
	for (size_t i = 0; i < Items.size(); ++i)
		if (Items[i].Data == data)
			return static_cast<s32>(i);
	return -1;
}

u32 CGUIComboBox::addItem(const wchar_t *text, u32 data)
{
	SComboData item;
	item.Text = text;
	item.Data = data;
	Items.push_back(std::move(item));
	if (Selected == -1)
		setSelected(0);
	return static_cast<u32>(Items.size() - 1);
}

void CGUIComboBox::removeItem(u32 index)
{
	if (index >= Items.size())
		return;
	const s32 removed = static_cast<s32>(index);
	if (removed == Selected)
		setSelected(-1);
	Items.erase(Items.begin() + index);
	// The selection follows its item up, so that the index and the text
	// shown name the same one.
	if (removed < Selected)
		--Selected;
}

void CGUIComboBox::clear()
{
	Items.clear();
	setSelected(-1);
}

void CGUIComboBox::setSelected(s32 index)
{
	if (index < -1 || index >= static_cast<s32>(Items.size()))
		return;
	Selected = index;
	if (SelectedTextLabel)
		SelectedTextLabel->setText(index >= 0 ? Items[static_cast<size_t>(index)].Text.c_str() : L"");
}

void CGUIComboBox::setAndSendSelected(s32 index)
{
	setSelected(index);
	sendSelectionChangedEvent();
}

void CGUIComboBox::setTextAlignment(EGUI_ALIGNMENT horizontal, EGUI_ALIGNMENT vertical)
{
	TextHAlign = horizontal;
	TextVAlign = vertical;
	if (SelectedTextLabel)
		SelectedTextLabel->setTextAlignment(horizontal, vertical);
}

void CGUIComboBox::setMaxSelectionRows(u32 max)
{
	MaxSelectionRows = max;
	if (DropDownList) {
		openCloseMenu();
		openCloseMenu();
	}
}

void CGUIComboBox::updateListButtonWidth(s32 width)
{
	if (!DropDownButton || DropDownButton->getRelativePosition().getWidth() == width)
		return;
	const s32 w = RelativeRect.getWidth();
	const s32 h = RelativeRect.getHeight();
	DropDownButton->setRelativePosition(
			core::rect<s32>(w - width - k_combo_inset, k_combo_inset, w - k_combo_inset, h - k_combo_inset));
	if (SelectedTextLabel)
		SelectedTextLabel->setRelativePosition(
				core::rect<s32>(k_combo_inset, k_combo_inset, w - width - k_combo_inset, h - k_combo_inset));
}

void CGUIComboBox::sendSelectionChangedEvent()
{
	if (!Parent)
		return;
	SEvent e(EET_GUI_EVENT);
	e.GUIEvent.Caller = this;
	e.GUIEvent.Element = nullptr;
	e.GUIEvent.EventType = EGET_COMBO_BOX_CHANGED;
	Parent->OnEvent(e);
}

void CGUIComboBox::openCloseMenu()
{
	if (!Environment)
		return;
	if (DropDownList) {
		// Cleared first: moving the focus tells the list it lost it,
		// which reaches us again.
		IGUIListBox *list = DropDownList;
		DropDownList = nullptr;
		Environment->setFocus(this);
		list->remove();
		return;
	}

	if (Parent) {
		SEvent e(EET_GUI_EVENT);
		e.GUIEvent.Caller = this;
		e.GUIEvent.Element = nullptr;
		e.GUIEvent.EventType = EGET_LISTBOX_OPENED;
		if (Parent->OnEvent(e))
			return;
		Parent->bringToFront(this);
	}

	const s32 rows = std::max<s32>(1, static_cast<s32>(std::min<size_t>(MaxSelectionRows, Items.size())));
	IGUISkin *skin = Environment->getSkin();
	ListFont = skin ? skin->getFont() : nullptr;
	const s32 rowHeight = ListFont ? static_cast<s32>(ListFont->getDimension(L"A").Height) + k_combo_row_padding : 1;
	const s32 listHeight = rows * rowHeight;
	const s32 w = AbsoluteRect.getWidth();
	const s32 h = AbsoluteRect.getHeight();

	CGUIListBox *list =
			new CGUIListBox(Environment, this, -1, core::rect<s32>(0, h, w, h + listHeight), false, true, true);
	list->setSubElement(true);
	list->setNotClipped(true);
	list->updateAbsolutePosition();
	list->drop();
	DropDownList = list;

	const IGUIElement *root = Environment->getRootGUIElement();
	if (list->getAbsolutePosition().LowerRightCorner.Y > root->getAbsolutePosition().getHeight())
		list->setRelativePosition(core::rect<s32>(0, -listHeight, w, 0));

	for (const SComboData &item : Items)
		list->addItem(item.Text.c_str());
	list->setSelected(Selected);
	Environment->setFocus(list);
}

void CGUIComboBox::clampSelection()
{
	if (Selected < 0)
		setSelected(0);
	if (Selected >= static_cast<s32>(Items.size()))
		setSelected(static_cast<s32>(Items.size()) - 1);
}

bool CGUIComboBox::passOn(const SEvent &event)
{
	return Parent ? Parent->OnEvent(event) : false;
}

bool CGUIComboBox::isInsideThisOrList(const core::vector2d<s32> &p) const
{
	return isPointInside(p) || (DropDownList && DropDownList->isPointInside(p));
}

bool CGUIComboBox::OnEvent(const SEvent &event)
{
	if (!isEnabled())
		return passOn(event);

	switch (event.EventType) {
	case EET_KEY_INPUT_EVENT: {
		const EKEY_CODE key = event.KeyInput.Key;
		const bool down = event.KeyInput.PressedDown;
		if (DropDownList && down && key == KEY_ESCAPE) {
			openCloseMenu();
			return true;
		}
		if (key == KEY_RETURN || key == KEY_SPACE) {
			if (!down)
				openCloseMenu();
			if (DropDownButton)
				DropDownButton->setPressed(DropDownList == nullptr && down);
			return true;
		}
		if (!down)
			return passOn(event);
		const s32 old = Selected;
		bool navigation = true;
		switch (key) {
		case KEY_DOWN:
			setSelected(Selected + 1);
			break;
		case KEY_UP:
			setSelected(Selected - 1);
			break;
		case KEY_HOME:
		case KEY_PRIOR:
			setSelected(0);
			break;
		case KEY_END:
		case KEY_NEXT:
			setSelected(static_cast<s32>(Items.size()) - 1);
			break;
		default:
			navigation = false;
			break;
		}
		clampSelection();
		if (Selected != old) {
			sendSelectionChangedEvent();
			return true;
		}
		return navigation ? true : passOn(event);
	}
	case EET_MOUSE_INPUT_EVENT: {
		const core::vector2d<s32> p(event.MouseInput.X, event.MouseInput.Y);
		if (event.MouseInput.EventKind == EMIE_MOUSE_WHEEL) {
			if (passOn(event))
				return true;
			const s32 old = Selected;
			setSelected(Selected + (event.MouseInput.Wheel < 0 ? 1 : -1));
			clampSelection();
			if (Selected == old)
				return false;
			sendSelectionChangedEvent();
			return true;
		}
		if (event.MouseInput.EventKind == EMIE_LMOUSE_PRESSED_DOWN && !DropDownList && isPointInside(p)) {
			openCloseMenu();
			return true;
		}
		if (isInsideThisOrList(p))
			return true;
		return passOn(event);
	}
	case EET_GUI_EVENT: {
		const EGUI_EVENT_TYPE type = event.GUIEvent.EventType;
		if (type == EGET_LISTBOX_CHANGED || type == EGET_LISTBOX_SELECTED_AGAIN) {
			if (DropDownList && event.GUIEvent.Caller == DropDownList) {
				const s32 picked = DropDownList->getSelected();
				setSelected(picked >= 0 && picked < static_cast<s32>(Items.size()) ? picked : -1);
				openCloseMenu();
				sendSelectionChangedEvent();
			}
			return true;
		}
		if (type == EGET_BUTTON_CLICKED && event.GUIEvent.Caller == DropDownButton) {
			openCloseMenu();
			return true;
		}
		if (type == EGET_ELEMENT_FOCUS_LOST && DropDownList) {
			const IGUIElement *next = event.GUIEvent.Element;
			if (!next || !isInsideOf(next, this))
				openCloseMenu();
		}
		return passOn(event);
	}
	default:
		return passOn(event);
	}
}

void CGUIComboBox::draw()
{
	if (!IsVisible)
		return;
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	if (!skin) {
		IGUIElement::draw();
		return;
	}
	updateListButtonWidth(skin->getSize(EGDS_SCROLLBAR_SIZE));
	if (DropDownList && skin->getFont() != ListFont) {
		openCloseMenu();
		openCloseMenu();
	}

	IGUIElement *focus = Environment->getFocus();
	if (focus != LastSeenFocus) {
		FocusInside = focus && isInsideOf(focus, this);
		LastSeenFocus = focus;
	}

	if (SelectedTextLabel) {
		SelectedTextLabel->setBackgroundColor(skin->getColor(EGDC_HIGH_LIGHT));
		if (isEnabled()) {
			SelectedTextLabel->setDrawBackground(FocusInside);
			SelectedTextLabel->setOverrideColor(skin->getColor(FocusInside ? EGDC_HIGH_LIGHT_TEXT : EGDC_BUTTON_TEXT));
		} else {
			SelectedTextLabel->setDrawBackground(false);
			SelectedTextLabel->setOverrideColor(skin->getColor(EGDC_GRAY_TEXT));
		}
	}
	if (DropDownButton) {
		const s32 arrow = static_cast<s32>(skin->getIcon(EGDI_CURSOR_DOWN));
		const video::SColor arrowColor = skin->getColor(isEnabled() ? EGDC_WINDOW_SYMBOL : EGDC_GRAY_WINDOW_SYMBOL);
		DropDownButton->setSprite(EGBS_BUTTON_UP, arrow, arrowColor, false);
		DropDownButton->setSprite(EGBS_BUTTON_DOWN, arrow, arrowColor, false);
	}

	skin->draw3DSunkenPane(this, skin->getColor(EGDC_3D_HIGH_LIGHT), true, true, AbsoluteRect,
			&AbsoluteClippingRect);
	IGUIElement::draw();
}

} // namespace gui
} // namespace engine
