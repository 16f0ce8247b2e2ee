#include "gui/widgets/gui_button_image.h"

#include "client/mesh/mesh_sources.h"
#include "client/textures/gui_scaling.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/ITexture.h"
#include "gui/widgets/gui_animated_image.h"

GUIButtonImage::GUIButtonImage(gui::IGUIEnvironment *environment, gui::IGUIElement *parent, s32 id,
		core::rect<s32> rectangle, ISimpleTextureSource *tsrc, bool noclip) :
		GUIButton(environment, parent, id, rectangle, tsrc, noclip), m_tsrc(tsrc)
{
	GUIButton::setScaleImage(true);
	m_image = new GUIAnimatedImage(environment, this, id, rectangle);
	// Under the caption.
	sendToBack(m_image);
}

GUIButtonImage::~GUIButtonImage()
{
	if (m_image)
		m_image->drop();
	if (m_foreground_image)
		m_foreground_image->drop();
}

GUIButtonImage *GUIButtonImage::addButton(gui::IGUIEnvironment *environment, const core::rect<s32> &rectangle,
		ISimpleTextureSource *tsrc, gui::IGUIElement *parent, s32 id, const wchar_t *text,
		const wchar_t *tooltiptext)
{
	GUIButtonImage *button = new GUIButtonImage(environment,
			parent ? parent : environment->getRootGUIElement(), id, rectangle, tsrc);
	if (text)
		button->setText(text);
	if (tooltiptext)
		button->setToolTipText(tooltiptext);
	button->drop();
	return button;
}

void GUIButtonImage::setFromStyle(const StyleSpec &style)
{
	GUIButton::setFromStyle(style);

	video::IVideoDriver *driver = Environment->getVideoDriver();
	if (style.isNotDefault(StyleSpec::FGIMG)) {
		video::ITexture *texture = m_tsrc ? m_tsrc->getTexture(style.get(StyleSpec::FGIMG, "")) : nullptr;
		if (texture) {
			const core::dimension2d<u32> size = texture->getOriginalSize();
			texture = guiScalingResizeCached(driver, texture,
					core::rect<s32>(0, 0, static_cast<s32>(size.Width), static_cast<s32>(size.Height)),
					core::rect<s32>(0, 0, AbsoluteRect.getWidth(), AbsoluteRect.getHeight()));
			if (texture)
				texture->grab();
		}
		const core::rect<s32> middle = style.getRect(StyleSpec::FGIMG_MIDDLE, m_image->getMiddleRect());
		if (texture != m_foreground_image) {
			if (m_foreground_image)
				m_foreground_image->drop();
			m_foreground_image = texture;
			m_image->setTexture(texture);
			m_image->setMiddleRect(middle);
		} else if (texture) {
			// The same image as before: the state change keeps its middle.
			texture->drop();
		}
	} else if (m_foreground_image) {
		m_foreground_image->drop();
		m_foreground_image = nullptr;
		m_image->setTexture(nullptr);
		m_image->setMiddleRect(core::rect<s32>(0, 0, 0, 0));
	}
}
