#include "gui/widgets/gui_button_item_image.h"

#include "engine/gui/IGUIEnvironment.h"
#include "gui/widgets/gui_item_image.h"

GUIButtonItemImage::GUIButtonItemImage(gui::IGUIEnvironment *environment, gui::IGUIElement *parent, s32 id,
		core::rect<s32> rectangle, ISimpleTextureSource *tsrc, const std::string &item, IItemMeshClient *client,
		bool noclip) :
		GUIButton(environment, parent, id, rectangle, tsrc, noclip), m_client(client)
{
	m_image = new GUIItemImage(environment, this, id,
			core::rect<s32>(0, 0, rectangle.getWidth(), rectangle.getHeight()), item, getActiveFont(), client);
	sendToBack(m_image);
}

GUIButtonItemImage::~GUIButtonItemImage()
{
	if (m_image)
		m_image->drop();
}

GUIButtonItemImage *GUIButtonItemImage::addButton(gui::IGUIEnvironment *environment,
		const core::rect<s32> &rectangle, ISimpleTextureSource *tsrc, gui::IGUIElement *parent, s32 id,
		const wchar_t *caption, const std::string &item, IItemMeshClient *client)
{
	GUIButtonItemImage *button = new GUIButtonItemImage(environment,
			parent ? parent : environment->getRootGUIElement(), id, rectangle, tsrc, item, client);
	if (caption)
		button->setText(caption);
	button->drop();
	return button;
}

void GUIButtonItemImage::setText(const wchar_t *text)
{
	m_image->setText(text);
	gui::IGUIButton::setText(text);
}
