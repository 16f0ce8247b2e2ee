// The elements that let the player choose without typing: check boxes,
// drop-downs and tab headers, each one widget of the engine GUI.
#include <algorithm>
#include <cstdlib>

#include "base/system/log.h"
#include "base/text/colorstring.h"
#include "base/text/string.h"
#include "base/text/translation_markup.h"
#include "engine/gui/IGUICheckBox.h"
#include "engine/gui/IGUIComboBox.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUITabControl.h"
#include "gui/formspec/form_numbers.h"
#include "gui/formspec/formspec_menu.h"

using formspec_detail::k_first_field_id;
using formspec_detail::read_number;
using formspec_detail::to_pixels;

namespace
{
constexpr wchar_t k_escape = L'\x1b';

// The text as drawn without its colour and markup escapes: ESC and one
// character, or ESC "(" up to the next ")" (an unterminated one takes the
// rest); a lone ESC at the end goes too.
std::wstring strip_enriched(std::wstring_view text)
{
	std::wstring out;
	out.reserve(text.size());
	for (size_t i = 0; i < text.size(); ++i) {
		if (text[i] != k_escape) {
			out.push_back(text[i]);
			continue;
		}
		if (i + 1 >= text.size())
			break;
		if (text[i + 1] == L'(') {
			const size_t close = text.find(L')', i + 2);
			if (close == std::wstring_view::npos)
				break;
			i = close;
		} else {
			++i;
		}
	}
	return out;
}

// What a drop-down row or a tab shows of one escaped item text.
std::wstring shown_item(const std::string &item)
{
	return strip_enriched(translate_string(unescape_string(utf8_to_wide(item))));
}

// atoi without its overflow: beyond an int reads as the nearest int.
s32 saturating_int(const std::string &text)
{
	const long long v = std::strtoll(text.c_str(), nullptr, 10);
	return static_cast<s32>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// An "editable" style property set to a false value disables the widget.
bool disabled_by_style(const StyleSpec &style)
{
	return style.isNotDefault(StyleSpec::EDITABLE) && !style.getBool(StyleSpec::EDITABLE, true);
}
} // namespace

void GUIFormSpecMenu::parseCheckbox(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement("checkbox", element, 3, 4, parts))
		return;

	const std::vector<std::string> v_pos = split(parts[0], ',', '\\');
	const std::string &name = parts[1];
	if (v_pos.size() != 2) {
		errorstream << "Invalid pos for element checkbox specified: \"" << parts[0] << "\"" << std::endl;
		return;
	}
	const bool selected = parts.size() >= 4 && is_yes(parts[3]);
	const std::wstring label = translate_string(utf8_to_wide(unescape_string(parts[2])));

	const core::dimension2d<u32> label_size = m_font ? m_font->getDimension(label.c_str())
													 : core::dimension2d<u32>(0, 0);
	const s32 box_width = Environment->getSkin()->getSize(gui::EGDS_CHECK_BOX_WIDTH);
	const s32 label_height = static_cast<s32>(std::min<u32>(label_size.Height, 1u << 28));
	const s32 label_width = static_cast<s32>(std::min<u32>(label_size.Width, 1u << 28));
	const s32 half_height = (std::max(label_height, box_width) + 1) / 2;

	v2s32 pos;
	if (data->real_coordinates) {
		pos = getRealCoordinateBasePos(v_pos);
	} else {
		pos = getElementBasePos(&v_pos);
		pos.Y += m_imgsize.Y / 2;
	}
	// The position is the left end of the box's vertical middle; the
	// rectangle grows to the right with the label.
	const core::rect<s32> rect(pos.X, pos.Y - half_height, pos.X + label_width + box_width + 7,
			pos.Y + half_height);

	FieldSpec spec(name, label, label, k_first_field_id + static_cast<s32>(m_fields.size()));
	spec.kind = FormspecFieldKind::CheckBox;

	gui::IGUIElement *parent = data->current_parent ? data->current_parent : Environment->getRootGUIElement();
	gui::IGUICheckBox *box = Environment->addCheckBox(selected, rect, parent, spec.id, label.c_str());

	const StyleSpec style = getDefaultStyleForElement("checkbox", name);
	spec.sound = style.get(StyleSpec::SOUND, "");
	box->setNotClipped(style.getBool(StyleSpec::NOCLIP, false));
	box->recalculateAbsolutePosition(true);
	if (disabled_by_style(style))
		box->setEnabled(false);
	else if (m_focused_element && *m_focused_element == name)
		Environment->setFocus(box);

	box->grab();
	m_checkboxes.emplace_back(spec, box);
	m_fields.push_back(spec);
}

void GUIFormSpecMenu::parseDropDown(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement("dropdown", element, 5, 6, parts))
		return;

	const std::vector<std::string> v_pos = split(parts[0], ',', '\\');
	const std::string &name = parts[2];
	const std::vector<std::string> items = split(parts[3], ',', '\\');
	const std::string &selected = parts[4];

	// Recorded before any check: a rejected element still asks for indices.
	if (parts.size() >= 6 && is_yes(parts[5]))
		m_dropdown_index_event[name] = true;

	if (v_pos.size() != 2) {
		errorstream << "Invalid pos for element dropdown specified: \"" << parts[0] << "\"" << std::endl;
		return;
	}

	core::rect<s32> rect;
	if (data->real_coordinates) {
		std::vector<std::string> v_geom = split(parts[1], ',', '\\');
		if (v_geom.size() == 1)
			v_geom.emplace_back("1");
		if (v_geom.size() != 2) {
			errorstream << "Invalid geometry for element dropdown specified: \"" << parts[1] << "\"" << std::endl;
			return;
		}
		const v2s32 pos = getRealCoordinateBasePos(v_pos);
		rect = core::rect<s32>(pos, pos + getRealCoordinateGeometry(v_geom));
	} else {
		const v2s32 pos = getElementBasePos(&v_pos);
		const s32 width = to_pixels(read_number(parts[1]) * m_spacing.Y);
		rect = core::rect<s32>(pos.X, pos.Y, pos.X + width, pos.Y + 2 * m_btn_height);
	}

	FieldSpec spec(name, L"", L"", k_first_field_id + static_cast<s32>(m_fields.size()));
	spec.kind = FormspecFieldKind::DropDown;
	spec.send = true;

	const StyleSpec style = getDefaultStyleForElement("dropdown", name);
	gui::IGUIElement *parent = data->current_parent ? data->current_parent : Environment->getRootGUIElement();
	gui::IGUIComboBox *box = Environment->addComboBox(rect, parent, spec.id);
	if (disabled_by_style(style))
		box->setEnabled(false);
	else if (m_focused_element && *m_focused_element == name)
		Environment->setFocus(box);

	for (const std::string &item : items)
		box->addItem(shown_item(item).c_str(), 0);

	// 1-based; 0, an empty text and a number past the end select nothing
	// (the combo box itself would keep its first item).
	const s32 index = selected.empty() ? 0 : saturating_int(selected);
	box->setSelected(index >= 1 && static_cast<u64>(index) <= items.size() ? index - 1 : -1);

	spec.sound = style.get(StyleSpec::SOUND, "");
	box->setNotClipped(style.getBool(StyleSpec::NOCLIP, false));
	box->recalculateAbsolutePosition(true);

	m_fields.push_back(spec);
	// Submission sends the item as written, untranslated.
	std::vector<std::string> sent;
	sent.reserve(items.size());
	for (const std::string &item : items)
		sent.push_back(unescape_string(item));
	m_dropdowns.emplace_back(spec, std::move(sent));
}

void GUIFormSpecMenu::parseTabHeader(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement("tabheader", element, 4, 7, parts))
		return;
	const size_t n = parts.size();
	if (n == 5 || (n == 7 && !data->real_coordinates)) {
		errorstream << "Invalid tabheader element(" << n << "): '" << element << "'" << std::endl;
		return;
	}

	const bool has_geometry = n >= 7;
	size_t i = 0;
	const std::vector<std::string> v_pos = split(parts[i++], ',', '\\');
	std::vector<std::string> v_geom{"1", "1"};
	bool auto_width = true;
	if (has_geometry) {
		v_geom = split(parts[i++], ',', '\\');
		if (v_geom.size() == 1)
			v_geom.insert(v_geom.begin(), "1");
		else
			auto_width = false;
	}
	const std::string &name = parts[i++];
	const std::vector<std::string> captions = split(parts[i++], ',', '\\');
	const s32 current = saturating_int(parts[i++]);
	bool show_background = true;
	bool draw_border = true;
	if (i + 2 <= n) {
		// Exact words: "TRUE" is not "true" here.
		show_background = parts[i] != "true";
		draw_border = parts[i + 1] != "false";
	}

	if (v_pos.size() != 2) {
		errorstream << "Invalid pos for element tabheader specified: \"" << parts[0] << "\"" << std::endl;
		return;
	}

	FieldSpec spec(name, L"", L"", k_first_field_id + static_cast<s32>(m_fields.size()));
	spec.kind = FormspecFieldKind::TabHeader;

	// The position is the lower-left corner: the tabs hang above it.
	const f32 x = read_number(v_pos[0]);
	const f32 y = read_number(v_pos[1]);
	s32 left, top, width, height;
	if (!data->real_coordinates) {
		height = 2 * m_btn_height;
		left = to_pixels(x * m_spacing.X + m_pos_offset.X * m_spacing.X);
		top = to_pixels(y * m_spacing.Y - height + m_pos_offset.Y * m_spacing.Y);
		width = DesiredRect.getWidth();
	} else {
		if (v_geom.size() != 2) {
			errorstream << "Invalid geometry for element tabheader specified: \"" << parts[1] << "\""
					<< std::endl;
			return;
		}
		height = has_geometry ? to_pixels(read_number(v_geom[1]) * m_imgsize.Y) : 2 * m_btn_height;
		width = auto_width ? DesiredRect.getWidth() : to_pixels(read_number(v_geom[0]) * m_imgsize.X);
		left = to_pixels((x + m_pos_offset.X) * m_imgsize.X);
		top = to_pixels((y + m_pos_offset.Y) * m_imgsize.Y) - height;
	}
	const core::rect<s32> rect(left, top, left + width, top + height);

	gui::IGUIElement *parent = data->current_parent ? data->current_parent : Environment->getRootGUIElement();
	gui::IGUITabControl *tabs = Environment->addTabControl(rect, parent, show_background, draw_border, spec.id);
	tabs->setAlignment(gui::EGUIA_UPPERLEFT, gui::EGUIA_UPPERLEFT, gui::EGUIA_UPPERLEFT, gui::EGUIA_LOWERRIGHT);
	tabs->setTabHeight(height);

	const StyleSpec style = getDefaultStyleForElement("tabheader", name);
	spec.sound = style.get(StyleSpec::SOUND, "");
	tabs->setNotClipped(style.getBool(StyleSpec::NOCLIP, true));
	tabs->recalculateAbsolutePosition(true);

	const bool has_bgcolor = style.isNotDefault(StyleSpec::BGCOLOR);
	video::SColor bgcolor(0);
	if (has_bgcolor)
		parseColorString(style.get(StyleSpec::BGCOLOR, ""), bgcolor, false, 0xff);
	video::SColor textcolor(0xFFFFFFFF);
	if (style.isNotDefault(StyleSpec::TEXTCOLOR))
		parseColorString(style.get(StyleSpec::TEXTCOLOR, ""), textcolor, false, 0xff);

	for (const std::string &caption : captions) {
		gui::IGUITab *tab = tabs->addTab(shown_item(caption).c_str(), -1);
		if (has_bgcolor)
			tab->setBackgroundColor(bgcolor);
		tab->setTextColor(textcolor);
	}

	// Out of range keeps the first tab, which the control made active when
	// it was added. The change this reports finds no field of this header
	// yet, so choosing the initial tab sends nothing.
	if (current > 0 && static_cast<u64>(current) <= captions.size())
		tabs->setActiveTab(current - 1);

	m_fields.push_back(spec);
}
