#include "gui/widgets/gui_scroll_container.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/system/log.h"
#include "engine/gui/IGUIEnvironment.h"
#include "gui/widgets/gui_scroll_bar.h"

namespace
{

constexpr f64 k_scroll_offset_limit = 1 << 20;

// Positions times factors and content sizes come from server forms: held
// at the ends of s32 instead of wrapping.
s32 scrollClampToInt(f64 v)
{
	if (std::isnan(v))
		return 0;
	return static_cast<s32>(std::clamp<f64>(v, INT_MIN, INT_MAX));
}

GUIScrollContainer::Orientation scrollOrientationFromName(const std::string &name)
{
	if (name == "vertical")
		return GUIScrollContainer::Orientation::VERTICAL;
	if (name == "horizontal")
		return GUIScrollContainer::Orientation::HORIZONTAL;
	return GUIScrollContainer::Orientation::UNDEFINED;
}

} // namespace

GUIScrollContainer::GUIScrollContainer(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id,
		const core::rect<s32> &rectangle, const std::string &orientation, f32 scroll_factor) :
		gui::IGUIElement(gui::EGUIET_ELEMENT, env, parent, id, rectangle),
		m_orientation(scrollOrientationFromName(orientation)), m_scrollfactor(scroll_factor)
{
	if (!std::isfinite(scroll_factor)) {
		warningstream << "Scroll container: scroll factor " << scroll_factor
			      << " is not a number of pixels; the container will not scroll" << std::endl;
		m_scrollfactor = 0.0f;
		m_factor_unusable = true;
	}
}

bool GUIScrollContainer::OnEvent(const SEvent &event)
{
	if (event.EventType == EET_MOUSE_INPUT_EVENT && event.MouseInput.EventKind == EMIE_MOUSE_WHEEL &&
			!event.MouseInput.isLeftPressed() && m_scrollbar) {
		// The engine bar takes the wheel only while it has the focus.
		Environment->setFocus(m_scrollbar);
		const bool result = m_scrollbar->OnEvent(event);

		// The content moved under a still pointer: hover follows as if
		// the pointer had moved.
		gui::IGUIElement *hovered = getElementFromPoint({event.MouseInput.X, event.MouseInput.Y});
		SEvent moved = event;
		moved.MouseInput.EventKind = EMIE_MOUSE_MOVED;
		Environment->postEventFromUser(moved);
		if (hovered)
			hovered->OnEvent(moved);
		return result;
	}
	return Parent ? Parent->OnEvent(event) : false;
}

void GUIScrollContainer::draw()
{
	if (!isVisible())
		return;
	const core::rect<s32> &clip = AbsoluteClippingRect;
	for (gui::IGUIElement *child : Children) {
		const core::rect<s32> &r = child->getAbsolutePosition();
		const bool overlaps = r.LowerRightCorner.X > clip.UpperLeftCorner.X &&
				r.LowerRightCorner.Y > clip.UpperLeftCorner.Y &&
				r.UpperLeftCorner.X < clip.LowerRightCorner.X && r.UpperLeftCorner.Y < clip.LowerRightCorner.Y;
		if (child->isNotClipped() || overlaps)
			child->draw();
	}
}

void GUIScrollContainer::setScrollBar(GUIScrollBar *scrollbar)
{
	m_scrollbar = scrollbar;
	if (!m_scrollbar || !m_content_padding_px || m_scrollfactor == 0.0f)
		return;

	s32 max_x = 0;
	s32 max_y = 0;
	for (gui::IGUIElement *child : Children) {
		const core::rect<s32> &r = child->getAbsolutePosition();
		max_x = std::max(max_x, r.LowerRightCorner.X);
		max_y = std::max(max_y, r.LowerRightCorner.Y);
	}

	const core::rect<s32> &clip = AbsoluteClippingRect;
	const bool vertical = m_orientation == Orientation::VERTICAL;
	const s64 visible_size = vertical ? clip.getHeight() : clip.getWidth();
	const s64 content_size = (vertical ? s64(max_y) - clip.UpperLeftCorner.Y : s64(max_x) - clip.UpperLeftCorner.X) +
			*m_content_padding_px;
	const s64 hidden_size = std::max<s64>(0, content_size - visible_size);

	m_scrollbar->setMin(0);
	m_scrollbar->setMax(scrollClampToInt(std::ceil(static_cast<f32>(hidden_size) / std::fabs(m_scrollfactor))));

	// Without a visible extent there is no ratio to size the thumb by.
	if (visible_size <= 0)
		return;
	const core::rect<s32> &bar_rect = m_scrollbar->getRelativePosition();
	const s64 bar_length = m_scrollbar->isHorizontal() ? bar_rect.getWidth() : bar_rect.getHeight();
	m_scrollbar->setPageSize(scrollClampToInt(static_cast<f64>(bar_length * content_size / visible_size)));
}

void GUIScrollContainer::updateScrolling()
{
	if (!m_scrollbar || m_factor_unusable)
		return;
	const s32 pos = m_scrollbar->getPos();
	core::rect<s32> rect = getRelativePosition();
	// Held within a million pixels: the element tree adds the parent's
	// position to it, which must not overflow.
	const f64 offset_px = std::clamp(std::trunc(static_cast<f64>(pos) * m_scrollfactor), -k_scroll_offset_limit,
			k_scroll_offset_limit);
	const s32 offset = scrollClampToInt(offset_px);
	if (m_orientation == Orientation::VERTICAL)
		rect.UpperLeftCorner.Y = offset;
	else if (m_orientation == Orientation::HORIZONTAL)
		rect.UpperLeftCorner.X = offset;
	else
		return;
	setRelativePosition(rect);
}
