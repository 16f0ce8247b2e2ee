#include "gui/widgets/gui_box.h"

#include <algorithm>

#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/gui_rect_helpers.h"
#include "engine/video/IVideoDriver.h"

namespace
{
// Widths come from server forms; held well inside s32 so that the sums
// with the rectangle cannot overflow.
constexpr s64 k_box_coordinate_limit = 1 << 20;

s32 boxCoordinate(s64 v)
{
	return static_cast<s32>(std::clamp<s64>(v, -k_box_coordinate_limit, k_box_coordinate_limit));
}
} // namespace

GUIBox::GUIBox(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id, const core::rect<s32> &rectangle,
		const std::array<video::SColor, 4> &colors, const std::array<video::SColor, 4> &bordercolors,
		const std::array<s32, 4> &borderwidths) :
		gui::IGUIElement(gui::EGUIET_ELEMENT, env, parent, id, rectangle),
		m_colors(colors), m_bordercolors(bordercolors), m_borderwidths(borderwidths)
{
}

void GUIBox::draw()
{
	if (!isVisible())
		return;

	const s64 t = m_borderwidths[0], r = m_borderwidths[1], b = m_borderwidths[2], l = m_borderwidths[3];
	const s64 L = AbsoluteRect.UpperLeftCorner.X, T = AbsoluteRect.UpperLeftCorner.Y;
	const s64 R = AbsoluteRect.LowerRightCorner.X, B = AbsoluteRect.LowerRightCorner.Y;

	const core::rect<s32> inner(boxCoordinate(L - std::min<s64>(l, 0)), boxCoordinate(T - std::min<s64>(t, 0)),
			boxCoordinate(R + std::min<s64>(r, 0)), boxCoordinate(B + std::min<s64>(b, 0)));
	const core::rect<s32> outer(boxCoordinate(L - std::max<s64>(l, 0)), boxCoordinate(T - std::max<s64>(t, 0)),
			boxCoordinate(R + std::max<s64>(r, 0)), boxCoordinate(B + std::max<s64>(b, 0)));

	video::IVideoDriver *driver = Environment->getVideoDriver();
	driver->draw2DRectangle(inner, m_colors[0], m_colors[1], m_colors[3], m_colors[2], &AbsoluteClippingRect);

	core::rect<s32> border_clip = outer;
	if (!NoClip && Parent)
		border_clip = gui::clippedTo(outer, Parent->getAbsoluteClippingRect());

	const s32 ol = outer.UpperLeftCorner.X, ot = outer.UpperLeftCorner.Y;
	const s32 orr = outer.LowerRightCorner.X, ob = outer.LowerRightCorner.Y;
	const s32 il = inner.UpperLeftCorner.X, it = inner.UpperLeftCorner.Y;
	const s32 ir = inner.LowerRightCorner.X, ib = inner.LowerRightCorner.Y;
	driver->draw2DRectangle(m_bordercolors[0], core::rect<s32>(ol, ot, orr, it), &border_clip);
	driver->draw2DRectangle(m_bordercolors[1], core::rect<s32>(ir, it, orr, ib), &border_clip);
	driver->draw2DRectangle(m_bordercolors[2], core::rect<s32>(ol, ib, orr, ob), &border_clip);
	driver->draw2DRectangle(m_bordercolors[3], core::rect<s32>(ol, it, il, ib), &border_clip);

	gui::IGUIElement::draw();
}
