// A rectangle filled with a four-corner gradient and framed by four
// borders of their own colour and width. A positive width lies outside the
// rectangle, a negative one inside it; the fill keeps to the element's own
// clipping while the borders may reach out as far as the parent allows.
#pragma once

#include <array>

#include "base/system/types.h"
#include "engine/gui/IGUIElement.h"
#include "engine/video/SColor.h"

class GUIBox : public gui::IGUIElement
{
public:
	// colors: top-left, top-right, bottom-right, bottom-left.
	// bordercolors and borderwidths: top, right, bottom, left.
	GUIBox(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id, const core::rect<s32> &rectangle,
			const std::array<video::SColor, 4> &colors, const std::array<video::SColor, 4> &bordercolors,
			const std::array<s32, 4> &borderwidths);

	void draw() override;

private:
	std::array<video::SColor, 4> m_colors;
	std::array<video::SColor, 4> m_bordercolors;
	std::array<s32, 4> m_borderwidths;
};
