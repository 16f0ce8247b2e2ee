// The multi-line text field of forms and dialogs: the engine edit box, which
// does all editing and layout, with the program's scroll bar in its scroll
// bar slot and a background that tells writable boxes from read-only ones.
#pragma once

#include "base/system/types.h"
#include "engine/gui/CGUIEditBox.h"

class ISimpleTextureSource;

class GUIEditBoxWithScrollBar : public gui::CGUIEditBox
{
public:
	// tsrc goes to the scroll bar's arrows and may be null.
	GUIEditBoxWithScrollBar(const wchar_t *text, bool border, gui::IGUIEnvironment *environment,
			gui::IGUIElement *parent, s32 id, const core::rect<s32> &rectangle, ISimpleTextureSource *tsrc,
			bool writable = true, bool with_vscrollbar = true);

	void draw() override;

	gui::IGUIScrollBar *getVScrollBar() const { return VScrollBar; }

protected:
	void createVScrollBar();

	ISimpleTextureSource *m_tsrc;
};
