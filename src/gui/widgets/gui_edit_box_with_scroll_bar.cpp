#include "gui/widgets/gui_edit_box_with_scroll_bar.h"

#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "gui/widgets/gui_scroll_bar.h"

GUIEditBoxWithScrollBar::GUIEditBoxWithScrollBar(const wchar_t *text, bool border,
		gui::IGUIEnvironment *environment, gui::IGUIElement *parent, s32 id, const core::rect<s32> &rectangle,
		ISimpleTextureSource *tsrc, bool writable, bool with_vscrollbar) :
		gui::CGUIEditBox(text, border, environment, parent, id, rectangle), m_tsrc(tsrc)
{
	if (with_vscrollbar) {
		createVScrollBar();
		calculateFrameRect();
		breakText();
		calculateScrollPos();
	}
	setWritable(writable);
}

void GUIEditBoxWithScrollBar::createVScrollBar()
{
	if (!Environment || VScrollBar)
		return;
	gui::IGUISkin *skin = Environment->getSkin();
	if (!skin)
		return;

	gui::IGUIFont *font = OverrideFont ? OverrideFont : skin->getFont();
	const s32 font_height = font ? (s32)font->getDimension(L"Ay").Height : 1;

	ScrollBarWidth = skin->getSize(gui::EGDS_SCROLLBAR_SIZE);
	// A sibling, so that it stays outside the box's own text clipping.
	auto *bar = new GUIScrollBar(Environment, getParent(), -1,
			core::rect<s32>(RelativeRect.LowerRightCorner.X - ScrollBarWidth, RelativeRect.UpperLeftCorner.Y,
					RelativeRect.LowerRightCorner.X, RelativeRect.LowerRightCorner.Y),
			false, m_tsrc);
	VScrollBar = bar;
	VScrollBar->setVisible(false);
	VScrollBar->setSmallStep(3 * font_height);
	VScrollBar->setLargeStep(10 * font_height);
}

void GUIEditBoxWithScrollBar::draw()
{
	if (!IsVisible)
		return;
	gui::IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	if (!skin)
		return;
	// 1 is fully transparent yet not 0, which would ask for the skin's
	// editable colour.
	BgColor = Writable ? skin->getColor(gui::EGDC_WINDOW) : video::SColor(1);
	gui::CGUIEditBox::draw();
}
