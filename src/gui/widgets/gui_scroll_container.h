// An invisible element holding the content of a form's scroll container:
// it moves itself, children and all, along one axis by the attached scroll
// bar's position times a scroll factor, draws only the children visible
// through its clipping rectangle, and turns the mouse wheel over it into
// scrolling.
#pragma once

#include <optional>
#include <string>

#include "base/system/types.h"
#include "engine/gui/IGUIElement.h"

class GUIScrollBar;

class GUIScrollContainer : public gui::IGUIElement
{
public:
	enum class Orientation : u8
	{
		VERTICAL = 0,
		HORIZONTAL = 1,
		UNDEFINED = 2,
	};

	// parent is the element with the visible area's rectangle; orientation
	// is "vertical" or "horizontal" (anything else scrolls nothing).
	// scroll_factor: pixels per bar position unit, negative to move the
	// content up or left; a factor that is not finite scrolls nothing.
	GUIScrollContainer(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id, const core::rect<s32> &rectangle,
			const std::string &orientation, f32 scroll_factor);

	bool OnEvent(const SEvent &event) override;
	void draw() override;

	// Not held. With a content padding set and a usable factor, the bar's
	// range and page size follow the content.
	void setScrollBar(GUIScrollBar *scrollbar);
	// Requires an attached bar.
	void updateScrolling();

	Orientation getOrientation() const { return m_orientation; }
	f32 getScrollFactor() const { return m_scrollfactor; }

	// Pixels after the last child; empty leaves the bar's range alone.
	std::optional<s32> m_content_padding_px;

private:
	GUIScrollBar *m_scrollbar = nullptr;
	Orientation m_orientation;
	f32 m_scrollfactor;
	// Set for a factor that was not finite: nothing moves.
	bool m_factor_unusable = false;
};
