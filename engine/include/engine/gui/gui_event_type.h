// What the engine's event record needs of the GUI toolkit: the element and
// environment types it points to, and the numbers of GUI events.
#pragma once

#include "engine/types.h"

namespace engine
{
namespace gui
{

class IGUIElement;
class IGUIEnvironment;

enum EGUI_EVENT_TYPE : s32
{
	EGET_ELEMENT_FOCUS_LOST = 0,
	EGET_ELEMENT_FOCUSED = 1,
	EGET_ELEMENT_HOVERED = 2,
	EGET_ELEMENT_LEFT = 3,
	EGET_BUTTON_CLICKED = 5,
	EGET_SCROLL_BAR_CHANGED = 6,
	EGET_CHECKBOX_CHANGED = 7,
	EGET_LISTBOX_OPENED = 8,
	EGET_LISTBOX_CHANGED = 9,
	EGET_LISTBOX_SELECTED_AGAIN = 10,
	EGET_FILE_SELECTED = 11,
	EGET_DIRECTORY_SELECTED = 12,
	EGET_FILE_CHOOSE_DIALOG_CANCELLED = 13,
	EGET_EDITBOX_ENTER = 14,
	EGET_EDITBOX_CHANGED = 15,
	EGET_EDITBOX_MARKING_CHANGED = 16,
	EGET_TAB_CHANGED = 17,
	EGET_COMBO_BOX_CHANGED = 18,
};

} // namespace gui
} // namespace engine
