// The kinds of GUI element, and how an element's edge follows its parent
// when the parent changes size.
#pragma once

#include "engine/types.h"

namespace engine
{
namespace gui
{

// Widgets reuse these values for text alignment: 0 left or top, 1 right or
// bottom, 2 centred.
enum EGUI_ALIGNMENT : s32
{
	// The edge keeps its distance to the parent's upper-left corner.
	EGUIA_UPPERLEFT = 0,
	// The edge keeps its distance to the parent's lower-right corner.
	EGUIA_LOWERRIGHT = 1,
	// The edge moves by half the parent's change.
	EGUIA_CENTER = 2,
	// The edge stays at the same fraction of the parent's size.
	EGUIA_SCALE = 3,
};

// 3, 13 and 14 belong to no element of ours and stay free.
enum EGUI_ELEMENT_TYPE : s32
{
	EGUIET_BUTTON = 0,
	EGUIET_CHECK_BOX = 1,
	EGUIET_COMBO_BOX = 2,
	EGUIET_EDIT_BOX = 4,
	EGUIET_FILE_OPEN_DIALOG = 5,
	EGUIET_IMAGE = 6,
	EGUIET_LIST_BOX = 7,
	EGUIET_SCROLL_BAR = 8,
	EGUIET_STATIC_TEXT = 9,
	EGUIET_TABLE = 10,
	EGUIET_TAB = 11,
	EGUIET_TAB_CONTROL = 12,
	EGUIET_ELEMENT = 15,
	EGUIET_ROOT = 16,
};

} // namespace gui
} // namespace engine
