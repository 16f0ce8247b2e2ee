// Text without input and the menu-wide flags: labels per line and as an
// area, vertical labels, tooltips by name and by area, the focus request,
// the close flag and the coordinate switch.
#include <cmath>

#include "base/system/log.h"
#include "base/text/colorstring.h"
#include "base/text/enriched_string.h"
#include "base/text/string.h"
#include "base/text/translation_markup.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "gui/formspec/form_text_alignment.h"
#include "gui/formspec/form_numbers.h"
#include "gui/formspec/formspec_menu.h"
#include "gui/widgets/static_text.h"

using formspec_detail::get_halign;
using formspec_detail::get_valign;

using formspec_detail::k_first_field_id;
using formspec_detail::read_number;
using formspec_detail::to_pixels;

namespace
{
// A legacy vertical label's column.
constexpr s32 k_vertlabel_width = 15;



void log_bad_pos(const char *word, const std::string &param)
{
	errorstream << "Invalid pos for element " << word << " specified: \"" << param << "\"" << std::endl;
}

void log_bad_geometry(const char *word, const std::string &param)
{
	errorstream << "Invalid geometry for element " << word << " specified: \"" << param << "\"" << std::endl;
}
} // namespace

gui::IGUIElement *GUIFormSpecMenu::addLabel(const EnrichedString &text, const core::rect<s32> &rect,
		gui::IGUIElement *parent, const StyleSpec &style, bool word_wrap, s32 id)
{
	if (!parent)
		parent = Environment->getRootGUIElement();
	auto *label = new widgets::StaticText(text, false, Environment, parent, id, rect, false);
	label->setWordWrap(word_wrap);
	label->drop();

	label->setNotClipped(style.getBool(StyleSpec::NOCLIP, false));
	label->updateAbsolutePosition();
	video::SColor color(0xFFFFFFFF);
	if (style.isNotDefault(StyleSpec::TEXTCOLOR))
		parseColorString(style.get(StyleSpec::TEXTCOLOR, ""), color, false, 0xff);
	label->setOverrideColor(color);
	label->setOverrideFont(style.getFont());
	return label;
}

void GUIFormSpecMenu::parseLabel(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement("label", element, 2, 2 + (data->real_coordinates ? 1 : 0), parts))
		return;
	const std::string &text = parts.size() >= 3 ? parts[2] : parts[1];

	const std::vector<std::string> v_pos = split(parts[0], ',', '\\');
	if (v_pos.size() != 2) {
		log_bad_pos("label", parts[0]);
		return;
	}
	v2s32 size(0, 0);
	if (parts.size() >= 3) {
		const std::vector<std::string> v_geom = split(parts[1], ',', '\\');
		if (v_geom.size() != 2) {
			log_bad_geometry("label", parts[1]);
			return;
		}
		size = getRealCoordinateGeometry(v_geom);
	}

	if (!data->explicit_size)
		warningstream << "invalid use of label without a size[] element" << std::endl;

	const StyleSpec style = getDefaultStyleForElement("label");
	gui::IGUIFont *font = style.getFont();
	if (!font)
		font = m_font;
	const gui::EGUI_ALIGNMENT halign = get_halign(style);
	const gui::EGUI_ALIGNMENT valign = get_valign(style);

	const EnrichedString enriched(unescape_string(utf8_to_wide(text)), video::SColor(0xFFFFFFFF));

	auto make_label = [&](const core::rect<s32> &rect, const EnrichedString &line, gui::EGUI_ALIGNMENT h,
							  gui::EGUI_ALIGNMENT v, bool wrap) {
		FieldSpec spec("", L"", L"", k_first_field_id + static_cast<s32>(m_fields.size()), 4);
		gui::IGUIElement *label = addLabel(line, rect, data->current_parent, style, false, spec.id);
		auto *text_element = static_cast<gui::IGUIStaticText *>(label);
		text_element->setTextAlignment(h, v);
		text_element->setWordWrap(wrap);
		m_fields.push_back(spec);
		label->grab();
		m_pass_through_elements.push_back(label);
	};

	if (size != v2s32(0, 0)) {
		const v2s32 pos = getRealCoordinateBasePos(v_pos);
		make_label(core::rect<s32>(pos, pos + size), enriched, halign, valign, true);
		return;
	}

	const f32 x = read_number(v_pos[0]);
	const f32 y = read_number(v_pos[1]);
	size_t line_start = 0;
	for (size_t i = 0; line_start < enriched.size(); ++i) {
		size_t line_end = enriched.getString().find(L'\n', line_start);
		if (line_end == std::wstring::npos)
			line_end = enriched.size();
		const EnrichedString line = enriched.substr(line_start, line_end - line_start);
		line_start = line_end + 1;

		const s32 width = font ? static_cast<s32>(font->getDimension(line.getString().c_str()).Width) : 0;
		core::rect<s32> rect;
		if (data->real_coordinates) {
			const s32 left = to_pixels((x + m_pos_offset.X) * static_cast<f32>(m_imgsize.X));
			const s32 centre = to_pixels((y + m_pos_offset.Y) * static_cast<f32>(m_imgsize.Y));
			const s32 top = to_pixels(centre + static_cast<f32>(i) * m_imgsize.Y * 0.5f - m_imgsize.Y * 0.5f);
			rect = core::rect<s32>(left, top, left + width, top + m_imgsize.Y);
		} else {
			const s32 left = to_pixels(
					x * m_spacing.X + static_cast<f32>(to_pixels(m_padding.X + m_pos_offset.X * m_spacing.X)));
			const s32 y0 = to_pixels((y + 7.0f / 30.0f) * m_spacing.Y +
									 static_cast<f32>(to_pixels(m_padding.Y + m_pos_offset.Y * m_spacing.Y)));
			const s32 centre = to_pixels(y0 + static_cast<double>(i) * m_spacing.Y * 2.0 / 5.0);
			rect = core::rect<s32>(left, centre - m_btn_height, left + width, centre + m_btn_height);
		}
		make_label(rect, line, gui::EGUIA_UPPERLEFT, gui::EGUIA_CENTER, false);
	}
}

void GUIFormSpecMenu::parseVertLabel(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement("vertlabel", element, 2, 2, parts))
		return;
	const std::vector<std::string> v_pos = split(parts[0], ',', '\\');
	if (v_pos.size() != 2) {
		log_bad_pos("vertlabel", parts[0]);
		return;
	}

	const StyleSpec style = getDefaultStyleForElement("vertlabel", "", "label");
	gui::IGUIFont *font = style.getFont();
	if (!font)
		font = m_font;

	video::SColor color(0xFFFFFFFF);
	if (style.isNotDefault(StyleSpec::TEXTCOLOR))
		parseColorString(style.get(StyleSpec::TEXTCOLOR, ""), color, false, 0xff);
	const EnrichedString text(unescape_string(utf8_to_wide(parts[1])), color);
	EnrichedString vertical;
	for (size_t i = 0; i < text.size(); ++i) {
		vertical.addChar(text, i);
		vertical.addCharNoColor(L'\n');
	}

	const f32 x = read_number(v_pos[0]);
	const f32 y = read_number(v_pos[1]);
	core::rect<s32> rect;
	if (data->real_coordinates) {
		const s32 cx = to_pixels((x + m_pos_offset.X) * static_cast<f32>(m_imgsize.X));
		const s32 top = to_pixels((y + m_pos_offset.Y) * static_cast<f32>(m_imgsize.Y));
		const s32 left = cx - m_imgsize.X / 2;
		const s32 height = font ? static_cast<s32>(font->getDimension(vertical.getString().c_str()).Height) : 0;
		rect = core::rect<s32>(left, top, left + m_imgsize.X, top + height);
	} else {
		const s32 left = to_pixels(x * m_spacing.X + m_pos_offset.X * m_spacing.X + m_padding.X);
		const s32 py = to_pixels(y * m_spacing.Y + m_pos_offset.Y * m_spacing.Y + m_padding.Y);
		const s32 top = py + m_imgsize.Y / 2 - m_btn_height;
		const s32 line_height =
				font ? static_cast<s32>(font->getDimension(L"Ay").Height) + font->getKerning(L'A').Y : 0;
		const double height = (static_cast<double>(text.size()) + 1.0) * line_height;
		rect = core::rect<s32>(left, top, left + k_vertlabel_width, to_pixels(top + height));
	}

	if (!data->explicit_size)
		warningstream << "invalid use of label without a size[] element" << std::endl;

	FieldSpec spec("", L"", L"", k_first_field_id + static_cast<s32>(m_fields.size()), 0);
	gui::IGUIElement *label = addLabel(vertical, rect, data->current_parent, style, false, spec.id);
	static_cast<gui::IGUIStaticText *>(label)->setTextAlignment(gui::EGUIA_CENTER, gui::EGUIA_CENTER);
	m_fields.push_back(spec);
	label->grab();
	m_pass_through_elements.push_back(label);
}

void GUIFormSpecMenu::parseTooltip(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement("tooltip", element, 2, 5, parts))
		return;
	const bool area = parts[0].find(',') != std::string::npos;
	const size_t base = area ? 3 : 2;
	const size_t n = parts.size();
	if (n != base && n != base + 2) {
		errorstream << "Invalid tooltip element(" << n << "): '" << element << "'" << std::endl;
		return;
	}

	video::SColor bgcolor = m_default_tooltip_bgcolor;
	video::SColor color = m_default_tooltip_color;
	if (n == base + 2 &&
			(!parseColorString(parts[base], bgcolor, false, 0xff) ||
					!parseColorString(parts[base + 1], color, false, 0xff))) {
		errorstream << "Invalid color in tooltip element(" << n << "): '" << element << "'" << std::endl;
		return;
	}

	const std::wstring text = translate_string(utf8_to_wide(unescape_string(parts[base - 1])));
	const TooltipSpec tooltip{text, bgcolor, color};

	if (!area) {
		m_tooltips[parts[0]] = tooltip;
		return;
	}

	const std::vector<std::string> v_pos = split(parts[0], ',', '\\');
	if (v_pos.size() != 2) {
		log_bad_pos("tooltip", parts[0]);
		return;
	}
	const std::vector<std::string> v_geom = split(parts[1], ',', '\\');
	if (v_geom.size() != 2) {
		log_bad_geometry("tooltip", parts[1]);
		return;
	}
	core::rect<s32> rect;
	if (data->real_coordinates) {
		const v2s32 pos = getRealCoordinateBasePos(v_pos);
		rect = core::rect<s32>(pos, pos + getRealCoordinateGeometry(v_geom));
	} else {
		const v2s32 pos = getElementBasePos(&v_pos);
		const v2s32 size(to_pixels(read_number(v_geom[0]) * m_spacing.X),
				to_pixels(read_number(v_geom[1]) * m_spacing.Y));
		rect = core::rect<s32>(pos, pos + size);
	}

	FieldSpec spec("", L"", L"", k_first_field_id + static_cast<s32>(m_fields.size()), 0);
	auto *target = new gui::IGUIElement(gui::EGUIET_ELEMENT, Environment, data->current_parent, spec.id, rect);
	// The menu keeps the creation reference; the element only marks the area.
	target->setVisible(false);
	m_fields.push_back(spec);
	m_tooltip_rects.emplace_back(target, tooltip);
}

void GUIFormSpecMenu::parseSetFocus(parserData *, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement("set_focus", element, 1, 2, parts))
		return;
	// A rebuild of a form already shown (a new screen size) keeps whatever
	// the player focused since.
	if (m_is_form_regenerated)
		return;
	const bool force = parts.size() >= 2 && is_yes(parts[1]);
	const std::string formname = m_text_dst ? m_text_dst->m_formname : std::string();
	if (force || formname != m_last_formname)
		m_focused_element = parts[0];
}

void GUIFormSpecMenu::parseAllowClose(parserData *, const std::string &element)
{
	m_allowclose = is_yes(element);
}

void GUIFormSpecMenu::parseRealCoordinates(parserData *data, const std::string &element)
{
	data->real_coordinates = is_yes(element);
}
