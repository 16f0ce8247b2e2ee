#include "gui/widgets/gui_animated_image.h"

#include "base/system/porting.h"
#include "client/textures/gui_scaling.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/ITexture.h"
#include "engine/video/IVideoDriver.h"

namespace
{
u64 animatedImageClock()
{
	return porting::getTimeMs();
}
} // namespace

GUIAnimatedImage::GUIAnimatedImage(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id,
		const core::rect<s32> &rectangle) :
		gui::IGUIElement(gui::EGUIET_ELEMENT, env, parent, id, rectangle), m_clock(animatedImageClock)
{
}

void GUIAnimatedImage::draw()
{
	if (!m_texture || !isVisible())
		return;
	video::IVideoDriver *driver = Environment->getVideoDriver();

	const core::dimension2d<u32> size = m_texture->getOriginalSize();
	if (m_frame_count > size.Height)
		m_frame_count = size.Height;
	// A texture of no height has no frame to show; drawing stops here
	// rather than dividing by a count of 0.
	if (m_frame_count == 0) {
		m_frame_count = 1;
		return;
	}
	if (m_frame_idx >= static_cast<s32>(m_frame_count))
		m_frame_idx = static_cast<s32>(m_frame_count) - 1;

	const u32 frame_height = size.Height / m_frame_count;
	const core::rect<s32> source(0, static_cast<s32>(m_frame_idx * frame_height), static_cast<s32>(size.Width),
			static_cast<s32>((m_frame_idx + 1) * frame_height));
	const core::rect<s32> *clip = NoClip ? nullptr : &AbsoluteClippingRect;

	if (m_middle.getWidth() != 0 && m_middle.getHeight() != 0) {
		draw2DImage9Slice(driver, m_texture, AbsoluteRect, source, m_middle, clip);
	} else if (AbsoluteRect.getWidth() > 0 && AbsoluteRect.getHeight() > 0) {
		video::ITexture *scaled = guiScalingResizeCached(driver, m_texture, source, AbsoluteRect);
		if (scaled) {
			const core::rect<s32> from = scaled == m_texture
					? source
					: core::rect<s32>(0, 0, AbsoluteRect.getWidth(), AbsoluteRect.getHeight());
			const video::SColor white[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
			driver->draw2DImage(scaled, AbsoluteRect, from, clip, white, true);
		}
	}

	if (m_frame_count >= 2 && m_frame_duration != 0) {
		const u64 now = m_clock();
		const u64 elapsed = m_global_time == 0 ? 0 : now - m_global_time;
		m_global_time = now;
		const u64 total = m_frame_progress + elapsed;
		m_frame_idx = static_cast<s32>((static_cast<u64>(m_frame_idx) + total / m_frame_duration) % m_frame_count);
		m_frame_progress = total % m_frame_duration;
	}

	gui::IGUIElement::draw();
}
