// Buttons that show a picture: image_button and image_button_exit (one
// parser) and item_image_button. The key button shares the text buttons'
// parser.
#include <cmath>
#include <memory>

#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "base/text/translation_markup.h"
#include "client/core/client.h"
#include "client/objects/wielded_item.h"
#include "engine/gui/IGUIEnvironment.h"
#include "gui/formspec/form_numbers.h"
#include "gui/formspec/formspec_menu.h"
#include "gui/widgets/gui_button_image.h"
#include "gui/widgets/gui_button_item_image.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"

using formspec_detail::k_first_field_id;
using formspec_detail::read_number;
using formspec_detail::to_pixels;

// Position and size of a picture button; false after the error line.
bool GUIFormSpecMenu::pictureButtonRect(const parserData *data, const char *word,
		const std::vector<std::string> &parts, core::rect<s32> &rect)
{
	const std::vector<std::string> v_pos = split(parts[0], ',', '\\');
	const std::vector<std::string> v_geom = split(parts[1], ',', '\\');
	if (v_pos.size() != 2) {
		errorstream << "Invalid pos for element " << word << " specified: \"" << parts[0] << "\"" << std::endl;
		return false;
	}
	if (v_geom.size() != 2) {
		errorstream << "Invalid geometry for element " << word << " specified: \"" << parts[1] << "\""
			    << std::endl;
		return false;
	}
	if (data->real_coordinates) {
		const v2s32 pos = getRealCoordinateBasePos(v_pos);
		rect = core::rect<s32>(pos, pos + getRealCoordinateGeometry(v_geom));
	} else {
		const v2s32 pos = getElementBasePos(&v_pos);
		const v2s32 size(to_pixels(read_number(v_geom[0]) * m_spacing.X + m_imgsize.X - m_spacing.X),
				to_pixels(read_number(v_geom[1]) * m_spacing.Y + m_imgsize.Y - m_spacing.Y));
		rect = core::rect<s32>(pos, pos + size);
	}
	if (!data->explicit_size)
		warningstream << "invalid use of " << word << " without a size[] element" << std::endl;
	return true;
}

void GUIFormSpecMenu::parseImageButton(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement("image_button", element, 5, 8, parts))
		return;
	if (parts.size() == 6) {
		// The override pair comes whole or not at all.
		errorstream << "Invalid image_button element(" << parts.size() << "): '" << element << "'" << std::endl;
		return;
	}

	const std::string image_name = unescape_string(parts[2]);
	const std::string &name = parts[3];
	const std::wstring label = utf8_to_wide(unescape_string(parts[4]));
	const std::string pressed_image_name = parts.size() >= 8 ? unescape_string(parts[7]) : std::string();

	core::rect<s32> rect;
	if (!pictureButtonRect(data, "image_button", parts, rect))
		return;

	FieldSpec spec(name, label, utf8_to_wide(image_name), k_first_field_id + static_cast<s32>(m_fields.size()));
	spec.kind = FormspecFieldKind::Button;
	spec.is_exit = data->element_type == "image_button_exit";

	GUIButtonImage *button = GUIButtonImage::addButton(
			Environment, rect, m_tsrc, data->current_parent, spec.id, label.c_str(), L"");

	if (m_focused_element && *m_focused_element == name)
		Environment->setFocus(button);

	StyleSpec::StateStyles styles = getStyleForElement("image_button", name);
	spec.sound = styles[StyleSpec::STATE_DEFAULT].get(StyleSpec::SOUND, "");
	if (!image_name.empty())
		styles[StyleSpec::STATE_DEFAULT].set(StyleSpec::FGIMG, image_name);
	if (!pressed_image_name.empty())
		styles[StyleSpec::STATE_PRESSED].set(StyleSpec::FGIMG, pressed_image_name);
	if (parts.size() >= 7) {
		styles[StyleSpec::STATE_DEFAULT].set(StyleSpec::NOCLIP, parts[5]);
		styles[StyleSpec::STATE_DEFAULT].set(StyleSpec::BORDER, parts[6]);
	}
	button->setStyles(styles);
	button->setScaleImage(true);
	m_fields.push_back(spec);
}

IItemMeshClient *GUIFormSpecMenu::itemMeshClient()
{
	// Items are drawn with the client's textures; a client without them
	// (not yet loaded) draws none.
	if (!m_client || !m_client->getTextureSource())
		return nullptr;
	// The game's own source, with its item visuals and node shaders: items
	// look as they do in the hotbar (a source of our own has neither, so
	// every item would show as a missing texture).
	if (IItemMeshClient *game_items = m_client->getItemMeshClient())
		return game_items;
	if (!m_item_mesh_client)
		m_item_mesh_client = std::make_unique<ClientItemMeshSource>(*m_client, nullptr);
	return m_item_mesh_client.get();
}

void GUIFormSpecMenu::parseItemImageButton(parserData *data, const std::string &element)
{
	if (!m_client) {
		errorstream << "Attempted to use element " << data->element_type << " with m_client == nullptr."
			    << std::endl;
		return;
	}
	std::vector<std::string> parts;
	if (!precheckElement("item_image_button", element, 5, 5, parts))
		return;

	const std::string item_name = unescape_string(parts[2]);
	const std::string &name = parts[3];
	const std::wstring label = utf8_to_wide(unescape_string(parts[4]));

	core::rect<s32> rect;
	if (!pictureButtonRect(data, "item_image_button", parts, rect))
		return;

	// A server's bad item string costs the element, not the session.
	IItemDefManager *idef = m_client->getItemDefManager();
	ItemStack item;
	try {
		item.deSerialize(item_name, idef);
	} catch (const SerializationError &e) {
		errorstream << "Formspec element item_image_button skipped: item \"" << item_name
			    << "\" does not read: " << e.what() << std::endl;
		return;
	}
	const std::string description = item.getDefinition(idef).description;
	m_tooltips[name] = TooltipSpec{translate_string(utf8_to_wide(description)), m_default_tooltip_bgcolor,
			m_default_tooltip_color};

	FieldSpec spec(name, label, utf8_to_wide(item_name), k_first_field_id + static_cast<s32>(m_fields.size()), 2);
	spec.kind = FormspecFieldKind::Button;

	gui::IGUIElement *parent = data->current_parent ? data->current_parent : Environment->getRootGUIElement();
	auto *button = new GUIButtonItemImage(
			Environment, parent, spec.id, rect, m_tsrc, item_name, itemMeshClient());
	button->setText(label.c_str());
	button->drop();

	const StyleSpec::StateStyles styles = getStyleForElement("item_image_button", name, "image_button");
	spec.sound = styles[StyleSpec::STATE_DEFAULT].get(StyleSpec::SOUND, "");
	button->setStyles(styles);

	if (m_focused_element && *m_focused_element == name)
		Environment->setFocus(button);
	m_fields.push_back(spec);
}
