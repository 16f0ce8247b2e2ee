// Text buttons: button, button_exit, button_url, button_url_exit and
// button_key. They share one parser; the element's name picks the variant.
#include <cmath>

#include "base/system/log.h"
#include "base/text/string.h"
#include "base/text/translation_markup.h"
#include "engine/gui/IGUIEnvironment.h"
#include "gui/formspec/form_numbers.h"
#include "gui/formspec/formspec_menu.h"
#include "gui/widgets/gui_button.h"
#include "gui/widgets/gui_button_key.h"

using formspec_detail::k_first_field_id;
using formspec_detail::read_number;
using formspec_detail::split_pos_geometry;
using formspec_detail::to_pixels;

void GUIFormSpecMenu::parseButton(parserData *data, const std::string &element)
{
	const std::string &type = data->element_type;
	const bool is_url = type == "button_url" || type == "button_url_exit";
	const size_t count = is_url ? 5 : 4;
	std::vector<std::string> parts;
	if (!precheckElement("button", element, count, count, parts))
		return;

	std::vector<std::string> v_pos, v_geom;
	if (!split_pos_geometry("button", parts, v_pos, v_geom))
		return;
	const std::string &name = parts[2];

	core::rect<s32> rect;
	if (data->real_coordinates) {
		const v2s32 pos = getRealCoordinateBasePos(v_pos);
		rect = core::rect<s32>(pos, pos + getRealCoordinateGeometry(v_geom));
	} else {
		// A legacy button is always two button heights high; H only moves
		// its middle.
		const v2s32 pos = getElementBasePos(&v_pos);
		const s32 width = to_pixels(read_number(v_geom[0]) * m_spacing.X + m_imgsize.X - m_spacing.X);
		const s32 centre = to_pixels(pos.Y + read_number(v_geom[1]) * m_imgsize.Y / 2.0f);
		rect = core::rect<s32>(pos.X, centre - m_btn_height, pos.X + width, centre + m_btn_height);
	}

	if (!data->explicit_size)
		warningstream << "invalid use of button without a size[] element" << std::endl;

	const std::wstring label = translate_string(utf8_to_wide(unescape_string(parts[3])));
	FieldSpec spec(name, label, L"", k_first_field_id + static_cast<s32>(m_fields.size()));
	spec.kind = FormspecFieldKind::Button;
	spec.is_exit = type == "button_exit" || type == "button_url_exit";
	if (is_url)
		spec.url = parts[4];

	GUIButton *button;
	if (type == "button_key") {
		// The label is the key's setting text; the button shows the key's
		// name and sends that setting text.
		spec.kind = FormspecFieldKind::Unknown;
		button = GUIButtonKey::addButton(Environment, rect, m_tsrc, data->current_parent, spec.id, label.c_str(),
				L"");
	} else {
		gui::IGUIElement *parent =
				data->current_parent ? data->current_parent : Environment->getRootGUIElement();
		button = new GUIButton(Environment, parent, spec.id, rect, m_tsrc, false);
		button->setText(label.c_str());
		button->setToolTipText(L"");
		button->drop();
	}

	const StyleSpec::StateStyles styles = getStyleForElement(type, name, type == "button" ? "" : "button");
	spec.sound = styles[StyleSpec::STATE_DEFAULT].get(StyleSpec::SOUND, "");
	button->setStyles(styles);

	if (m_focused_element && *m_focused_element == name)
		Environment->setFocus(button);
	m_fields.push_back(spec);
}
