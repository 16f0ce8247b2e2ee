// The program's scroll bar: the engine scroll bar with the program's styled
// buttons as its arrows, so arrows look like every other button. Users call
// only the engine scroll bar's interface.
#pragma once

#include "engine/gui/CGUIScrollBar.h"

class ISimpleTextureSource;

class GUIScrollBar : public gui::CGUIScrollBar
{
public:
	// tsrc goes to the arrow buttons and may be null.
	GUIScrollBar(gui::IGUIEnvironment *environment, gui::IGUIElement *parent, s32 id, core::rect<s32> rectangle,
			bool horizontal, ISimpleTextureSource *tsrc);

	bool isHorizontal() const { return Horizontal; }
};
