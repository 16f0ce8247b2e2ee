#include "gui/widgets/gui_item_image.h"

#include <exception>

#include "base/system/log.h"
#include "client/textures/extrusion_mesh.h"
#include "client/textures/item_stack_drawing.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "world/items/inventory.h"

GUIItemImage::GUIItemImage(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id,
		const core::rect<s32> &rectangle, const std::string &item_name, gui::IGUIFont *font,
		IItemMeshClient *client) :
		gui::IGUIElement(gui::EGUIET_ELEMENT, env, parent, id, rectangle),
		m_item_name(item_name), m_font(font), m_client(client)
{
}

void GUIItemImage::draw()
{
	if (!isVisible())
		return;
	if (!m_client) {
		gui::IGUIElement::draw();
		return;
	}

	// The string comes from a server's form: one it cannot parse must not
	// take the client down at every frame.
	ItemStack item;
	bool parsed = true;
	try {
		item.deSerialize(m_item_name, m_client->getItemDefManager());
	} catch (const std::exception &e) {
		parsed = false;
		if (!m_reported_bad_item) {
			errorstream << "GUIItemImage: cannot show item \"" << m_item_name.substr(0, 64)
						<< (m_item_name.size() > 64 ? "..." : "") << "\": " << e.what() << std::endl;
			m_reported_bad_item = true;
		}
	}

	video::IVideoDriver *driver = Environment->getVideoDriver();
	if (parsed) {
		drawItemStack(driver, m_font, item, AbsoluteRect, &AbsoluteClippingRect, m_client, ROTATE_NONE,
				v3s16(0, 0, 0), v3s16(0, 100, 0));
	}
	if (m_font && !m_label.empty())
		m_font->draw(m_label.c_str(), AbsoluteRect, video::SColor(0xFFFFFFFF), true, true, &AbsoluteClippingRect);

	gui::IGUIElement::draw();
}
