// Fields the player types into: single-line fields, text areas and
// password fields, the label above a field, and the per-field options.
#include <cmath>

#include "base/system/log.h"
#include "base/text/colorstring.h"
#include "base/text/enriched_string.h"
#include "base/text/string.h"
#include "base/text/translation_markup.h"
#include "engine/event.h"
#include "engine/gui/IGUIEditBox.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "gui/fonts/font_engine.h"
#include "gui/formspec/form_text_alignment.h"
#include "gui/formspec/form_numbers.h"
#include "gui/formspec/formspec_menu.h"
#include "gui/widgets/gui_edit_box_with_scroll_bar.h"

using formspec_detail::get_halign;
using formspec_detail::get_valign;

using formspec_detail::k_first_field_id;
using formspec_detail::read_number;
using formspec_detail::to_pixels;

namespace
{
// Simple fields: 300 pixels wide, centred, one every 60 pixels from 120.
constexpr s32 k_simple_half_width = 150;
constexpr s32 k_simple_top = 120;
constexpr s32 k_simple_step = 60;



// Puts the cursor at the end of the default text, as End would.
void press_end(gui::IGUIEditBox *box)
{
	SEvent event{};
	event.EventType = EET_KEY_INPUT_EVENT;
	event.KeyInput.Key = KEY_END;
	event.KeyInput.PressedDown = true;
	event.KeyInput.Shift = false;
	event.KeyInput.Control = false;
	box->OnEvent(event);
}

video::SColor text_color(const StyleSpec &style)
{
	video::SColor color(0xFFFFFFFF);
	if (style.isNotDefault(StyleSpec::TEXTCOLOR))
		parseColorString(style.get(StyleSpec::TEXTCOLOR, ""), color, false, 0xff);
	return color;
}

// The label above a field: one line of the form's font high, as wide as the
// field.
core::rect<s32> label_rect_above(const core::rect<s32> &field, gui::IGUIFont *font)
{
	const s32 h = font ? static_cast<s32>(font->getDimension(L"Some unimportant example String").Height) : 0;
	return core::rect<s32>(field.UpperLeftCorner.X, field.UpperLeftCorner.Y - h, field.LowerRightCorner.X,
			field.UpperLeftCorner.Y);
}

// A positioned field in legacy coordinates: W sets the width as for
// buttons; a single-line field is two button heights high around the
// middle of H, a text area reaches down H image sizes.
core::rect<s32> legacy_field_rect(v2s32 pos, const std::vector<std::string> &v_geom, bool multiline, v2f spacing,
		v2s32 imgsize, s32 btn_height)
{
	const f32 w = read_number(v_geom[0]);
	const f32 h = read_number(v_geom[1]);
	const s32 width = to_pixels(w * spacing.X + imgsize.X - spacing.X);
	s32 top, height;
	if (multiline) {
		top = pos.Y + btn_height;
		height = to_pixels(h * imgsize.Y + imgsize.Y - spacing.Y);
	} else {
		top = to_pixels(pos.Y + h * imgsize.Y / 2.0f) - btn_height;
		height = 2 * btn_height;
	}
	return core::rect<s32>(pos.X, top, pos.X + width, top + height);
}
} // namespace

std::wstring GUIFormSpecMenu::keptFieldText(const FieldSpec &spec) const
{
	if (spec.name.empty())
		return spec.default_text;
	auto it = m_typed_texts.find(spec.name);
	if (it == m_typed_texts.end())
		return spec.default_text;
	// A server that sends a new default means to reset the field.
	if (m_rebuild_keeps_all_typed || it->second.default_text == spec.default_text)
		return it->second.typed;
	return spec.default_text;
}

void GUIFormSpecMenu::createTextField(parserData *data, FieldSpec &spec, core::rect<s32> &rect, bool is_multiline)
{
	const StyleSpec style = getDefaultStyleForElement(is_multiline ? "textarea" : "field", spec.name);

	if (spec.name.empty() && !is_multiline) {
		addLabel(EnrichedString(spec.label, video::SColor(0xFFFFFFFF)), rect, data->current_parent, style, true,
				0);
		return;
	}

	if (!spec.name.empty()) {
		spec.send = true;
	} else if (spec.default_text.empty() && !spec.label.empty()) {
		std::swap(spec.label, spec.default_text);
	}

	const bool editable = style.getBool(StyleSpec::EDITABLE, true);
	const bool writable = !spec.name.empty() && editable;
	const std::wstring text = keptFieldText(spec);

	gui::IGUIEditBox *box;
	if (is_multiline) {
		box = new GUIEditBoxWithScrollBar(text.c_str(), true, Environment, data->current_parent, spec.id, rect,
				m_tsrc, writable, true);
	} else {
		box = Environment->addEditBox(text.c_str(), rect, true, data->current_parent, spec.id);
		box->grab();
	}
	box->setWritable(writable);

	if (writable && m_focused_element && *m_focused_element == spec.name)
		Environment->setFocus(box);

	const gui::EGUI_ALIGNMENT halign = get_halign(style);
	if (is_multiline) {
		box->setMultiLine(true);
		box->setWordWrap(true);
		// Text taller than the box reads from its top, whatever valign asks.
		const bool overflows = static_cast<u32>(std::max(0, rect.getHeight())) < box->getTextDimension().Height;
		box->setTextAlignment(halign, overflows ? gui::EGUIA_UPPERLEFT : get_valign(style));
	} else {
		press_end(box);
		box->setTextAlignment(halign, gui::EGUIA_UPPERLEFT);
	}

	box->setNotClipped(style.getBool(StyleSpec::NOCLIP, false));
	box->setOverrideColor(text_color(style));

	if (!style.isNotDefault(StyleSpec::BORDER) || style.getBool(StyleSpec::BORDER, true)) {
		box->setDrawBorder(!spec.name.empty());
		box->setDrawBackground(true);
	} else {
		box->setDrawBorder(false);
		box->setDrawBackground(false);
	}
	box->setOverrideFont(style.getFont());
	box->drop();

	if (!spec.label.empty()) {
		rect = label_rect_above(rect, m_font);
		addLabel(EnrichedString(spec.label, video::SColor(0xFFFFFFFF)), rect, data->current_parent, style, true,
				0);
	}
}

void GUIFormSpecMenu::parseField(parserData *data, const std::string &element)
{
	const std::string &type = data->element_type;
	std::vector<std::string> parts;
	if (!precheckElement(type, element, 3, 5, parts))
		return;

	const s32 id = k_first_field_id + static_cast<s32>(m_fields.size());
	auto read_default = [&](const std::string &text) {
		const std::string resolved = m_form_src ? m_form_src->resolveText(text) : text;
		return utf8_to_wide(unescape_string(resolved));
	};
	auto read_label = [](const std::string &text) {
		return translate_string(utf8_to_wide(unescape_string(text)));
	};

	if (parts.size() <= 4) {
		if (data->explicit_size)
			warningstream << "invalid use of unpositioned \"field\" in inventory" << std::endl;
		const s32 c = DesiredRect.getWidth() / 2;
		const s32 top = k_simple_top + k_simple_step * static_cast<s32>(data->simple_field_count);
		core::rect<s32> rect(c - k_simple_half_width, top, c + k_simple_half_width, top + 2 * m_btn_height);
		FieldSpec spec(parts[0], read_label(parts[1]), read_default(parts[2]), id, 0, gui::ECI_IBEAM);
		createTextField(data, spec, rect, false);
		m_fields.push_back(spec);
		// The count is a byte; a form of 256 simple fields wraps as it
		// always did rather than growing without bound.
		++data->simple_field_count;
		return;
	}

	const std::vector<std::string> v_pos = split(parts[0], ',', '\\');
	if (v_pos.size() != 2) {
		errorstream << "Invalid pos for element " << type << " specified: \"" << parts[0] << "\"" << std::endl;
		return;
	}
	const std::vector<std::string> v_geom = split(parts[1], ',', '\\');
	if (v_geom.size() != 2) {
		errorstream << "Invalid geometry for element " << type << " specified: \"" << parts[1] << "\""
				<< std::endl;
		return;
	}

	const bool multiline = type == "textarea";
	core::rect<s32> rect;
	if (data->real_coordinates) {
		const v2s32 pos = getRealCoordinateBasePos(v_pos);
		rect = core::rect<s32>(pos, pos + getRealCoordinateGeometry(v_geom));
	} else {
		// Unlike buttons, fields take the legacy padding off again.
		rect = legacy_field_rect(getElementBasePos(&v_pos) - m_padding, v_geom, multiline, m_spacing, m_imgsize,
				m_btn_height);
	}

	if (!data->explicit_size)
		warningstream << "invalid use of positioned " << type << " without a size[] element" << std::endl;

	FieldSpec spec(parts[2], read_label(parts[3]), read_default(parts[4]), id, 0, gui::ECI_IBEAM);
	createTextField(data, spec, rect, multiline);
	m_fields.push_back(spec);
}

void GUIFormSpecMenu::parsePwdField(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement("pwdfield", element, 4, 4, parts))
		return;
	const std::vector<std::string> v_pos = split(parts[0], ',', '\\');
	if (v_pos.size() != 2) {
		errorstream << "Invalid pos for element pwdfield specified: \"" << parts[0] << "\"" << std::endl;
		return;
	}
	const std::vector<std::string> v_geom = split(parts[1], ',', '\\');
	if (v_geom.size() != 2) {
		errorstream << "Invalid geometry for element pwdfield specified: \"" << parts[1] << "\"" << std::endl;
		return;
	}

	core::rect<s32> rect;
	if (data->real_coordinates) {
		const v2s32 pos = getRealCoordinateBasePos(v_pos);
		rect = core::rect<s32>(pos, pos + getRealCoordinateGeometry(v_geom));
	} else {
		rect = legacy_field_rect(getElementBasePos(&v_pos) - m_padding, v_geom, false, m_spacing, m_imgsize,
				m_btn_height);
	}

	const std::string &name = parts[2];
	const std::wstring label = translate_string(utf8_to_wide(unescape_string(parts[3])));
	FieldSpec spec(name, label, L"", k_first_field_id + static_cast<s32>(m_fields.size()), 0, gui::ECI_IBEAM);
	spec.send = true;

	const std::wstring text = keptFieldText(spec);
	gui::IGUIEditBox *box = Environment->addEditBox(text.c_str(), rect, true, data->current_parent, spec.id);

	const StyleSpec style = getDefaultStyleForElement("pwdfield", name, "field");
	if (style.isNotDefault(StyleSpec::EDITABLE) && !style.getBool(StyleSpec::EDITABLE, true))
		box->setWritable(false);
	else if (m_focused_element && *m_focused_element == name)
		Environment->setFocus(box);

	if (!parts[3].empty()) {
		const core::rect<s32> label_rect = label_rect_above(rect, m_font);
		addLabel(EnrichedString(label, video::SColor(0xFFFFFFFF)), label_rect, data->current_parent, style, true,
				0);
	}

	box->setPasswordBox(true, L'*');
	box->setNotClipped(style.getBool(StyleSpec::NOCLIP, false));
	box->setDrawBorder(style.getBool(StyleSpec::BORDER, true));
	box->setOverrideColor(text_color(style));
	box->setOverrideFont(style.getFont());
	press_end(box);

	m_fields.push_back(spec);
}

void GUIFormSpecMenu::parseFieldEnterAfterEdit(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement(data->element_type, element, 2, 2, parts))
		return;
	m_field_enter_after_edit[parts[0]] = is_yes(parts[1]);
}

void GUIFormSpecMenu::parseFieldCloseOnEnter(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement(data->element_type, element, 2, 2, parts))
		return;
	m_field_close_on_enter[parts[0]] = is_yes(parts[1]);
}
