// Rich text in a form: hypertext blocks, and tips in the same markup that
// show over a named field or inside an area, kept on the screen.
#include "base/system/log.h"
#include "base/text/string.h"
#include "base/text/translation_markup.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/IVideoDriver.h"
#include "gui/fonts/font_engine.h"
#include "gui/formspec/form_numbers.h"
#include "gui/formspec/formspec_menu.h"
#include "gui/widgets/gui_hypertext.h"

using formspec_detail::k_first_field_id;
using formspec_detail::read_number;
using formspec_detail::split_pos_geometry;
using formspec_detail::to_pixels;

std::wstring GUIFormSpecMenu::prepareHyperText(const std::string &text)
{
	const std::string resolved = m_form_src ? m_form_src->resolveText(text) : text;
	return translate_string(utf8_to_wide(unescape_string(resolved)));
}

void GUIFormSpecMenu::parseHyperText(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement("hypertext", element, 4, 4, parts))
		return;
	std::vector<std::string> v_pos, v_geom;
	if (!split_pos_geometry("hypertext", parts, v_pos, v_geom))
		return;
	const f32 px = read_number(v_pos[0]);
	const f32 py = read_number(v_pos[1]);
	const f32 sx = read_number(v_geom[0]);
	const f32 sy = read_number(v_geom[1]);
	v2s32 pos;
	v2s32 size;
	if (data->real_coordinates) {
		pos = getRealCoordinateBasePos(v_pos);
		size = getRealCoordinateGeometry(v_geom);
	} else {
		// Legacy hypertext sits a button height down, without the padding.
		pos.X = to_pixels(px * m_spacing.X + m_pos_offset.X * m_spacing.X + m_padding.X) - m_padding.X;
		pos.Y = to_pixels(py * m_spacing.Y + m_pos_offset.Y * m_spacing.Y + m_padding.Y) - m_padding.Y +
				m_btn_height;
		size.X = to_pixels(sx * m_spacing.X + (m_imgsize.X - m_spacing.X));
		size.Y = to_pixels(sy * m_imgsize.Y + (m_imgsize.Y - m_spacing.Y));
	}

	const std::wstring text = prepareHyperText(parts[3]);
	FieldSpec spec(parts[2], text, L"", k_first_field_id + static_cast<s32>(m_fields.size()));
	// The constructor strips escapes meant for plain labels; this label is
	// markup and keeps its text whole.
	spec.label = text;
	spec.kind = FormspecFieldKind::HyperText;
	const StyleSpec style = getDefaultStyleForElement("hypertext", spec.name);
	spec.sound = style.get(StyleSpec::SOUND, "");

	auto *e = new GUIHyperText(text, Environment, data->current_parent, spec.id, core::rect<s32>(pos, pos + size),
			itemMeshClient(), m_tsrc, video::SColor(0), video::SColor(0xFFFFFFFF), false);
	e->drop();
	m_fields.push_back(spec);
}

void GUIFormSpecMenu::parseHyperTip(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement("hypertip", element, 5, 6, parts))
		return;
	const bool named = parts[0].find(',') == std::string::npos;
	const size_t n = parts.size();
	if (n < (named ? 5u : 6u)) {
		errorstream << "Invalid hypertip element(" << n << "): '" << element << "'" << std::endl;
		return;
	}
	const size_t at = named ? 0 : 1;
	const std::string &static_text = parts[at + 1];
	std::vector<std::string> v_static;
	if (!static_text.empty()) {
		v_static = split(static_text, ',', '\\');
		if (v_static.size() != 2) {
			errorstream << "Invalid staticPos in hypertip element(" << n << "): \"" << static_text << "\""
						<< std::endl;
			return;
		}
	}

	HyperTipSpec tip;
	tip.name = parts[at + 3];
	tip.text = m_form_src ? m_form_src->resolveText(parts[at + 4]) : parts[at + 4];
	const std::wstring prepared = translate_string(utf8_to_wide(unescape_string(tip.text)));

	FieldSpec spec(tip.name, L"", L"", k_first_field_id + static_cast<s32>(m_fields.size()));
	spec.label = prepared;

	const f32 font_size = g_fontengine ? static_cast<f32>(g_fontengine->getDefaultFontSize()) : 0.0f;
	tip.width = to_pixels(read_number(parts[at + 2]) * font_size);

	if (!v_static.empty()) {
		tip.static_pos = data->real_coordinates ? getRealCoordinateBasePos(v_static) : getElementBasePos(&v_static);
		tip.floating = false;
	}

	if (named) {
		// The element of a field named after the tip's target, when the
		// form made it before the tip.
		for (const FieldSpec &field : m_fields) {
			if (field.name != parts[0])
				continue;
			if (gui::IGUIElement *target = getElementFromId(field.id, true)) {
				tip.rect = target->getAbsoluteClippingRect();
				break;
			}
		}
		m_fields.push_back(spec);
		tip.element_name = parts[0];
		m_hypertips[parts[0]] = tip;
		return;
	}

	std::vector<std::string> v_pos, v_geom;
	if (!split_pos_geometry("hypertip", parts, v_pos, v_geom))
		return;
	m_fields.push_back(spec);
	v2s32 pos;
	v2s32 size;
	if (data->real_coordinates) {
		pos = getRealCoordinateBasePos(v_pos);
		size = getRealCoordinateGeometry(v_geom);
	} else {
		pos = getElementBasePos(&v_pos);
		size = v2s32(to_pixels(read_number(v_geom[0]) * m_spacing.X),
				to_pixels(read_number(v_geom[1]) * m_spacing.Y));
	}
	auto *e = new GUIHyperText(prepared, Environment, data->current_parent, spec.id,
			core::rect<s32>(pos, pos + size), itemMeshClient(), m_tsrc, m_default_tooltip_bgcolor,
			m_default_tooltip_color, true);
	e->setStyles(getStyleForElement("hypertip", tip.name));
	tip.rect = e->getAbsoluteClippingRect();
	m_hypertip_elements.emplace_back(e, tip);
	e->setVisible(false);
	e->drop();
}

void GUIFormSpecMenu::showHyperTip(GUIHyperText *element, const HyperTipSpec &spec)
{
	const s32 w = spec.width;
	const s32 h = element->getDrawer().getHeight();
	const core::dimension2d<u32> screen = Environment->getVideoDriver()->getScreenSize();
	const s32 screen_w = static_cast<s32>(screen.Width);
	const s32 screen_h = static_cast<s32>(screen.Height);

	s32 x;
	s32 y;
	if (spec.floating) {
		if (m_last_pointer_touch) {
			// Beside the finger, on the side away from the screen edge it is
			// nearer to, so the finger does not cover the tip.
			y = m_pointer.Y;
			if (m_pointer.X > screen_w / 2)
				x = m_pointer.X - 3 * m_btn_height - w;
			else
				x = m_pointer.X + 3 * m_btn_height;
		} else {
			x = m_pointer.X + m_btn_height;
			y = m_pointer.Y + m_btn_height;
		}
	} else {
		x = spec.static_pos.X;
		y = spec.static_pos.Y;
	}
	if (x + w > screen_w)
		x = screen_w - w;
	if (y + h > screen_h)
		y = screen_h - h;

	if (spec.floating) {
		if (gui::IGUIElement *parent = element->getParent()) {
			const v2s32 origin = parent->getAbsolutePosition().UpperLeftCorner;
			x -= origin.X;
			y -= origin.Y;
		}
	}
	element->setRelativePosition(core::rect<s32>(x, y, x + w, y + h));
	element->updateAbsolutePosition();
	element->setVisible(true);
	if (gui::IGUIElement *parent = element->getParent())
		parent->bringToFront(element);
}
