// A form's background image: the texture is looked up by name at every
// draw (so a texture that arrives later shows up), drawn whole, as nine
// slices, or stretched over the parent's area grown by an offset.
#pragma once

#include <string>

#include "base/system/types.h"
#include "engine/gui/IGUIElement.h"

class ISimpleTextureSource;

class GUIBackgroundImage : public gui::IGUIElement
{
public:
	// tsrc: not owned. autoclip: cover the parent's clipping rectangle
	// grown by autoclip_offset on every side instead of this rectangle.
	GUIBackgroundImage(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id,
			const core::rect<s32> &rectangle, const std::string &name, const core::rect<s32> &middle,
			ISimpleTextureSource *tsrc, bool autoclip, v2s32 autoclip_offset);

	void draw() override;

private:
	std::string m_name;
	core::rect<s32> m_middle;
	ISimpleTextureSource *m_tsrc;
	bool m_autoclip;
	v2s32 m_autoclip_offset;
};
