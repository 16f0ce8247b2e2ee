#include "gui/widgets/gui_background_image.h"

#include "base/system/log.h"
#include "client/mesh/mesh_sources.h"
#include "client/textures/gui_scaling.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/ITexture.h"
#include "engine/video/IVideoDriver.h"

GUIBackgroundImage::GUIBackgroundImage(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id,
		const core::rect<s32> &rectangle, const std::string &name, const core::rect<s32> &middle,
		ISimpleTextureSource *tsrc, bool autoclip, v2s32 autoclip_offset) :
		gui::IGUIElement(gui::EGUIET_ELEMENT, env, parent, id, rectangle),
		m_name(name), m_middle(middle), m_tsrc(tsrc), m_autoclip(autoclip), m_autoclip_offset(autoclip_offset)
{
}

void GUIBackgroundImage::draw()
{
	if (!isVisible())
		return;

	u32 id = 0;
	video::ITexture *texture = m_tsrc ? m_tsrc->getTexture(m_name, &id) : nullptr;
	if (!texture) {
		// One still to be made is drawn from the frame it is made in.
		if (!m_tsrc || !m_tsrc->textureWaits(id)) {
			errorstream << "GUIBackgroundImage::draw() Unable to load texture:" << std::endl;
			errorstream << "\t" << m_name << std::endl;
		}
		return;
	}

	core::rect<s32> dest = AbsoluteRect;
	if (m_autoclip && Parent) {
		dest = Parent->getAbsoluteClippingRect();
		dest.UpperLeftCorner -= m_autoclip_offset;
		dest.LowerRightCorner += m_autoclip_offset;
	}

	const core::dimension2d<u32> size = texture->getOriginalSize();
	const core::rect<s32> source(0, 0, static_cast<s32>(size.Width), static_cast<s32>(size.Height));
	video::IVideoDriver *driver = Environment->getVideoDriver();

	if (m_middle.getWidth() == 0 || m_middle.getHeight() == 0) {
		if (dest.getWidth() > 0 && dest.getHeight() > 0) {
			video::ITexture *scaled = guiScalingResizeCached(driver, texture, source, dest);
			if (scaled) {
				const core::rect<s32> from =
						scaled == texture ? source : core::rect<s32>(0, 0, dest.getWidth(), dest.getHeight());
				const video::SColor white[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
				driver->draw2DImage(scaled, dest, from, nullptr, white, true);
			}
		}
	} else {
		draw2DImage9Slice(driver, texture, dest, source, m_middle);
	}

	gui::IGUIElement::draw();
}
