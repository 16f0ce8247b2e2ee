// The rebuild of a form window: the header that places the window, the
// pixel metrics of the two coordinate systems, the prepend and body
// elements, and the order and focus the elements end up with.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/log.h"
#include "base/text/gettext.h"
#include "base/text/string.h"
#include "client/render/rendering_engine.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/video/IVideoDriver.h"
#include "gui/fonts/font_engine.h"
#include "gui/formspec/form_numbers.h"
#include "gui/formspec/formspec_menu.h"
#include "gui/widgets/gui_button.h"
#include "gui/widgets/gui_scroll_bar.h"
#include "gui/widgets/gui_scroll_container.h"
#include "gui/widgets/static_text.h"

using formspec_detail::k_first_field_id;
using formspec_detail::read_number;
using formspec_detail::to_pixels;

namespace
{
// Layout constants of forms without a size header.
constexpr s32 k_unsized_width = 580;
constexpr s32 k_unsized_height = 300;
constexpr s32 k_fixed_width = 800;
constexpr s32 k_fixed_height = 600;
// The tooltip element before drawing sizes it to its text.
constexpr s32 k_tooltip_width = 110;
constexpr s32 k_tooltip_height = 18;
// Backgrounds are drawn over the whole screen whatever the form's size.
constexpr s32 k_background_parent_side = 100000;
// The most elements a form may have; a game's largest (a creative
// inventory page, a book) has a few thousand.
constexpr size_t k_form_elements_max = 16384;
// Below the ids of the form's fields.
constexpr s32 k_proceed_button_id = 257;



// The name and value of a header element split at '['; false when it is
// not two pieces (or, with any_count, at least one).
bool split_header(const std::string &element, std::vector<std::string> &parts, bool any_count)
{
	if (element.empty())
		return false;
	parts = split(element, '[', '\\');
	return any_count ? !parts.empty() : parts.size() == 2;
}

double gui_scaling_setting()
{
	std::string text;
	double scaling = 1.0;
	if (g_settings && g_settings->getNoEx("gui_scaling", text))
		scaling = std::atof(text.c_str());
	if (std::isnan(scaling))
		scaling = 1.0;
	return std::clamp(scaling, 0.5, 42.0);
}

bool is_below(const gui::IGUIElement *element, const gui::IGUIElement *ancestor)
{
	for (const gui::IGUIElement *e = element ? element->getParent() : nullptr; e; e = e->getParent()) {
		if (e == ancestor)
			return true;
	}
	return false;
}
} // namespace

double GUIFormSpecMenu::getImgsize(v2u32 avail_screensize, double screen_dpi, double gui_scaling)
{
	const double dpi_term = screen_dpi * 0.5555 * gui_scaling;
	const s32 shorter = static_cast<s32>(std::min(avail_screensize.X, avail_screensize.Y));
	const double screen_term = (shorter / 15) * gui_scaling;
	return std::max(dpi_term, screen_term);
}

v2s32 GUIFormSpecMenu::getElementBasePos(const std::vector<std::string> *v_pos)
{
	const f32 x = read_number((*v_pos)[0]);
	const f32 y = read_number((*v_pos)[1]);
	const f32 px = x * m_spacing.X + (static_cast<f32>(m_padding.X) + m_pos_offset.X * m_spacing.X);
	const f32 py = y * m_spacing.Y + (static_cast<f32>(m_padding.Y) + m_pos_offset.Y * m_spacing.Y);
	return v2s32(to_pixels(px), to_pixels(py));
}

v2s32 GUIFormSpecMenu::getRealCoordinateBasePos(const std::vector<std::string> &v_pos)
{
	const f32 x = read_number(v_pos[0]);
	const f32 y = read_number(v_pos[1]);
	return v2s32(to_pixels(static_cast<f32>(m_imgsize.X) * (x + m_pos_offset.X)),
			to_pixels(static_cast<f32>(m_imgsize.Y) * (y + m_pos_offset.Y)));
}

v2s32 GUIFormSpecMenu::getRealCoordinateGeometry(const std::vector<std::string> &v_geom)
{
	return v2s32(to_pixels(static_cast<f32>(m_imgsize.X) * read_number(v_geom[0])),
			to_pixels(static_cast<f32>(m_imgsize.Y) * read_number(v_geom[1])));
}

bool GUIFormSpecMenu::parseSizeDirect(parserData *data, const std::string &element)
{
	if (element.empty())
		return false;
	const std::vector<std::string> parts = split(element, '[', '\\');
	if (parts.size() < 2)
		return false;
	const std::string type = trim(parts[0]);
	if (type != "size" && type != "invsize")
		return false;
	if (type == "invsize")
		warningstream << "Deprecated formspec element \"invsize\" is used" << std::endl;

	const std::string value = trim(parts[1]);
	const std::vector<std::string> values = split(value, ',', '\\');
	const size_t n = values.size();
	if (!(n == 2 || n == 3 || (n >= 4 && m_formspec_version > 12))) {
		errorstream << "Invalid size element (" << n << "): '" << value << "'" << std::endl;
		return true;
	}
	const f32 x = read_number(values[0]);
	const f32 y = read_number(values[1].substr(0, values[1].find(';')));
	data->size_units = v2f(std::max(0.0f, x), std::max(0.0f, y));
	m_fixed_size = false;
	m_lockscreensize = v2u32(0, 0);
	if (!(g_settings && g_settings->getFlag("touch_gui")) && n == 3 && values[2] == "true") {
		m_fixed_size = true;
		m_lockscreensize = v2u32(k_fixed_width, k_fixed_height);
	}
	data->explicit_size = true;
	return true;
}

bool GUIFormSpecMenu::parseGeometryHeader(const char *what, v2f &out, const std::string &element)
{
	std::vector<std::string> parts;
	if (!split_header(element, parts, false) || trim(parts[0]) != what)
		return false;
	const std::string value = trim(parts[1]);
	const std::vector<std::string> pieces = split(value, ';', '\\');
	if (pieces.size() != 1 && m_formspec_version <= 12) {
		errorstream << "Invalid " << what << " element (" << pieces.size() << "): '" << value << "'" << std::endl;
		return true;
	}
	const std::vector<std::string> v = split(pieces[0], ',', '\\');
	if (v.size() != 2) {
		errorstream << "Invalid geometry for element " << what << " specified: \"" << pieces[0] << "\""
				<< std::endl;
		return true;
	}
	out = v2f(read_number(v[0]), read_number(v[1]));
	return true;
}

bool GUIFormSpecMenu::parsePositionDirect(parserData *data, const std::string &element)
{
	return parseGeometryHeader("position", data->form_position, element);
}

bool GUIFormSpecMenu::parseAnchorDirect(parserData *data, const std::string &element)
{
	return parseGeometryHeader("anchor", data->form_anchor, element);
}

bool GUIFormSpecMenu::parsePaddingDirect(parserData *data, const std::string &element)
{
	return parseGeometryHeader("padding", data->form_padding, element);
}

bool GUIFormSpecMenu::parseNoPrependDirect(const std::string &element, bool &enable_prepends)
{
	std::vector<std::string> parts;
	if (!split_header(element, parts, true) || trim(parts[0]) != "no_prepend")
		return false;
	enable_prepends = false;
	return true;
}

bool GUIFormSpecMenu::parseRealCoordinatesDirect(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!split_header(element, parts, false) || trim(parts[0]) != "real_coordinates")
		return false;
	data->real_coordinates = is_yes(trim(parts[1]));
	return true;
}

void GUIFormSpecMenu::layoutWindow(parserData &data)
{
	if (!data.explicit_size) {
		m_font = g_fontengine ? g_fontengine->getFont(FontSpec()) : Environment->getSkin()->getFont();
		const s32 text_height = m_font ? static_cast<s32>(m_font->getDimension(L"Ay").Height) : 0;
		const s32 kerning = m_font ? m_font->getKerning(L'A').Y : 0;
		m_btn_height = to_pixels((text_height + kerning) * 0.875);

		const v2s32 p(to_pixels(data.form_position.X * static_cast<f32>(data.screen_size.X)),
				to_pixels(data.form_position.Y * static_cast<f32>(data.screen_size.Y)));
		DesiredRect = core::rect<s32>(p.X - to_pixels(data.form_anchor.X * k_unsized_width),
				p.Y - to_pixels(data.form_anchor.Y * k_unsized_height),
				p.X + to_pixels((1.0f - data.form_anchor.X) * k_unsized_width),
				p.Y + to_pixels((1.0f - data.form_anchor.Y) * k_unsized_height));
		return;
	}

	if (m_fixed_size) {
		const core::dimension2d<u32> current = Environment->getVideoDriver()->getScreenSize();
		m_offset = v2s32(current.Width > k_fixed_width ? (static_cast<s32>(current.Width) - k_fixed_width) / 2 : 0,
				current.Height > k_fixed_height ? (static_cast<s32>(current.Height) - k_fixed_height) / 2 : 0);
		data.screen_size = v2u32(k_fixed_width, k_fixed_height);
	} else {
		m_offset = v2s32(0, 0);
	}

	const double screen_dpi = RenderingEngine::getDisplayDensity() * 96.0;
	const double gui_scaling = gui_scaling_setting();

	double use_imgsize;
	// The unit size the scaling asks for, before the window's limits.
	double prefer;
	if (m_fixed_size) {
		use_imgsize = screen_dpi * 0.5555 * gui_scaling;
		prefer = use_imgsize;
	} else {
		const v2f padded((1.0f - 2.0f * data.form_padding.X) * static_cast<f32>(data.screen_size.X),
				(1.0f - 2.0f * data.form_padding.Y) * static_cast<f32>(data.screen_size.Y));
		double fit_x, fit_y;
		if (data.real_coordinates) {
			fit_x = padded.X / data.size_units.X;
			fit_y = padded.Y / data.size_units.Y;
		} else {
			fit_x = padded.X / ((data.size_units.X + 0.5) * 1.25);
			fit_y = padded.Y / ((data.size_units.Y + 0.85) * (15.0 / 13.0));
		}
		// A padding beyond half the screen leaves no room: no negative
		// screen for the preferred size.
		const v2u32 padded_px(static_cast<u32>(std::max(0, to_pixels(padded.X))),
				static_cast<u32>(std::max(0, to_pixels(padded.Y))));
		prefer = getImgsize(padded_px, screen_dpi, gui_scaling);
		use_imgsize = prefer;
		// 0 / 0 (no room and no size) is no limit.
		if (!std::isnan(fit_y))
			use_imgsize = std::min(use_imgsize, fit_y);
		if (!std::isnan(fit_x))
			use_imgsize = std::min(use_imgsize, fit_x);
		use_imgsize = std::max(0.0, use_imgsize);
	}

	const s32 imgsize = to_pixels(use_imgsize);
	m_imgsize = v2s32(imgsize, imgsize);
	m_spacing = v2f(static_cast<f32>(use_imgsize * 5.0 * 0.25), static_cast<f32>(use_imgsize * 15.0 / 13.0));
	const s32 padding = to_pixels(use_imgsize * 3.0 * 0.125);
	m_padding = v2s32(padding, padding);
	m_btn_height = to_pixels(use_imgsize * 15.0 / 13.0 * 0.35);

	// gui_scaling enlarges a form and its text together. Where the window
	// cannot hold the enlarged form, the text shrinks with the form, to no
	// less than its unscaled size: it keeps the room the form gives it
	// instead of running over the next field.
	m_form_font_size = FONT_SIZE_UNSPECIFIED;
	if (g_fontengine && gui_scaling > 1.0 && prefer > 0.0 && use_imgsize < prefer) {
		const double shrink = std::max(use_imgsize / prefer, 1.0 / gui_scaling);
		m_form_font_size =
				std::max<u32>(1, static_cast<u32>(std::lround(g_fontengine->getDefaultFontSize() * shrink)));
	}
	m_font = g_fontengine ? g_fontengine->getFont(FontSpec(m_form_font_size)) : Environment->getSkin()->getFont();

	if (data.real_coordinates) {
		data.form_size_px = v2s32(to_pixels(static_cast<f32>(m_imgsize.X) * data.size_units.X),
				to_pixels(static_cast<f32>(m_imgsize.Y) * data.size_units.Y));
	} else {
		data.form_size_px = v2s32(
				to_pixels(m_imgsize.X + 2.0 * m_padding.X + (data.size_units.X - 1.0) * m_spacing.X),
				to_pixels(m_imgsize.Y + 2.0 * m_padding.Y + (data.size_units.Y - 1.0) * m_spacing.Y +
						m_btn_height * 2.0 / 3.0));
	}

	const s32 px = to_pixels(data.form_position.X * static_cast<f32>(data.screen_size.X));
	const s32 py = to_pixels(data.form_position.Y * static_cast<f32>(data.screen_size.Y));
	data.form_rect = core::rect<s32>(
			m_offset.X + px - to_pixels(data.form_anchor.X * static_cast<f32>(data.form_size_px.X)),
			m_offset.Y + py - to_pixels(data.form_anchor.Y * static_cast<f32>(data.form_size_px.Y)),
			m_offset.X + px + to_pixels(data.form_size_px.X * (1.0 - data.form_anchor.X)),
			m_offset.Y + py + to_pixels(data.form_size_px.Y * (1.0 - data.form_anchor.Y)));
	DesiredRect = data.form_rect;
}

void GUIFormSpecMenu::layoutSimpleForm(parserData &data)
{
	const s32 sw = static_cast<s32>(data.screen_size.X / 2);
	const s32 sh = static_cast<s32>(data.screen_size.Y / 2);
	const s32 n = data.simple_field_count;
	data.form_rect = core::rect<s32>(sw - 290, sh - 150, sw + 290, sh + 60 * n + 120);
	DesiredRect = data.form_rect;
	recalculateAbsolutePosition(false);
	data.origin_px = m_padding + m_offset + AbsoluteRect.UpperLeftCorner;

	const s32 half_width = DesiredRect.getWidth() / 2;
	const core::rect<s32> rect(half_width - 70, 60 * n + 120, half_width + 70, 60 * n + 120 + 2 * m_btn_height);
	auto *button = new GUIButton(Environment, this, k_proceed_button_id, rect, m_tsrc, false);
	button->setText(wstrgettext("Proceed").c_str());
	button->setToolTipText(L"");
	button->drop();
}

gui::IGUIElement *GUIFormSpecMenu::focusedChildOfMenu() const
{
	gui::IGUIElement *focused = Environment->getFocus();
	return is_below(focused, this) ? focused : nullptr;
}

void GUIFormSpecMenu::chooseFocus()
{
	gui::IGUIElement *focused = focusedChildOfMenu();
	if (focused && focused->getType() != gui::EGUIET_TAB_CONTROL)
		return;
	if (m_held_mouse_button != k_no_pointer_button) {
		Environment->setFocus(this);
		return;
	}
	const auto &children = getChildren();
	auto find = [&](auto pred) -> gui::IGUIElement * {
		for (gui::IGUIElement *child : children) {
			if (pred(child))
				return child;
		}
		return nullptr;
	};
	// A text for reading only (not a tab stop) is no place to start.
	gui::IGUIElement *choice = find([](gui::IGUIElement *e) {
		return e->getType() == gui::EGUIET_EDIT_BOX && e->isTabStop() && e->getText()[0] == L'\0';
	});
	if (!choice)
		choice = find([](gui::IGUIElement *e) { return e->getType() == gui::EGUIET_EDIT_BOX && e->isTabStop(); });
	if (!choice)
		choice = find([](gui::IGUIElement *e) { return e->getType() == gui::EGUIET_TABLE; });
	if (!choice)
		choice = find([](gui::IGUIElement *e) { return e->getType() == gui::EGUIET_BUTTON; });
	if (!choice)
		choice = find([](gui::IGUIElement *e) {
			return e->getType() != gui::EGUIET_STATIC_TEXT && e->getType() != gui::EGUIET_TAB_CONTROL;
		});
	if (!choice && !children.empty())
		choice = children.front();
	Environment->setFocus(choice ? choice : this);
}

void GUIFormSpecMenu::legacySortElements(std::list<gui::IGUIElement *>::iterator from)
{
	auto start = from == Children.end() ? Children.begin() : std::next(from);
	std::vector<gui::IGUIElement *> elements(start, Children.end());
	// The field spec of each element, looked up once.
	std::unordered_map<s32, const FieldSpec *> specs;
	for (const FieldSpec &spec : m_fields)
		specs.emplace(spec.id, &spec);
	auto spec_of = [&](const gui::IGUIElement *e) -> const FieldSpec * {
		auto it = specs.find(e->getID());
		return it == specs.end() ? nullptr : it->second;
	};
	std::stable_sort(elements.begin(), elements.end(), [&](gui::IGUIElement *x, gui::IGUIElement *y) {
		const FieldSpec *sx = spec_of(x);
		if (!sx)
			return false;
		const FieldSpec *sy = spec_of(y);
		return !sy || sx->priority < sy->priority;
	});
	// The range runs to the end of the child list: moving every element to
	// the end in the sorted order leaves it in that order, each element
	// knowing its new place.
	for (gui::IGUIElement *e : elements)
		addChild(e);
}

void GUIFormSpecMenu::regenerateGui(v2u32 screensize)
{
	if (screensize.X == 0 || screensize.Y == 0)
		return;

	parserData data;
	data.screen_size = screensize;
	data.current_parent = this;

	const std::string formname = m_text_dst ? m_text_dst->m_formname : std::string();
	m_typed_texts.clear();
	m_rebuild_keeps_all_typed = m_is_form_regenerated;
	if (formname != m_last_formname) {
		if (!m_focus_requested)
			m_focused_element.reset();
		m_held_mouse_button = k_no_pointer_button;
	} else {
		// What the player typed outlives the rebuild: a resize keeps it all,
		// new form text keeps it where the field's default did not change.
		// One walk over the tree, not one search per field: a form of
		// thousands of fields stays linear.
		std::unordered_map<s32, gui::IGUIElement *> edit_boxes;
		std::vector<gui::IGUIElement *> pending{this};
		while (!pending.empty()) {
			gui::IGUIElement *e = pending.back();
			pending.pop_back();
			if (e->getType() == gui::EGUIET_EDIT_BOX)
				edit_boxes.emplace(e->getID(), e);
			pending.insert(pending.end(), e->getChildren().begin(), e->getChildren().end());
		}
		for (const FieldSpec &spec : m_fields) {
			if (spec.name.empty() || spec.cursor_icon != gui::ECI_IBEAM || m_typed_texts.count(spec.name))
				continue;
			auto it = edit_boxes.find(spec.id);
			if (it != edit_boxes.end())
				m_typed_texts[spec.name] = {spec.default_text, it->second->getText()};
		}
		for (auto &table : m_tables)
			data.table_states[table.first.name] = table.second->getDynamicData();
		gui::IGUIElement *focused = focusedChildOfMenu();
		if (focused && focused->getID() >= k_first_field_id) {
			if (const FieldSpec *spec = getSpecByID(focused->getID()))
				m_focused_element = spec->name;
		}
	}
	if (m_held_mouse_button != k_no_pointer_button)
		m_focused_element.reset();

	removeAll();

	data.origin_px = m_padding + m_offset + AbsoluteRect.UpperLeftCorner;
	m_fields.clear();
	m_tooltips.clear();
	m_dropdowns.clear();
	m_styles_by_name.clear();
	m_styles_by_type.clear();
	m_field_enter_after_edit.clear();
	m_field_close_on_enter.clear();
	m_dropdown_index_event.clear();
	// Containers a form left open are its own fault, not the next form's.
	m_container_stack.clear();
	m_inventory_rings.clear();
	m_allowclose = m_default_allowclose;
	m_bg_nonfullscreen = true;
	m_bg_fullscreen = false;
	m_formspec_version = 1;
	m_bgcolor = video::SColor(140, 0, 0, 0);

	{
		std::string text;
		v3f rgb(0.0f, 0.0f, 0.0f);
		if (g_settings && g_settings->getNoEx("formspec_fullscreen_bg_color", text)) {
			if (std::optional<v3f> v = str_to_v3f(text))
				rgb = *v;
		}
		s32 alpha = 140;
		if (g_settings && g_settings->getNoEx("formspec_fullscreen_bg_opacity", text))
			alpha = leading_s32(text);
		auto channel = [](f32 v) {
			return static_cast<u32>(std::clamp(std::isnan(v) ? 0.0f : std::round(v), 0.0f, 255.0f));
		};
		m_fullscreen_bgcolor = video::SColor(static_cast<u32>(std::clamp(alpha, 0, 255)), channel(rgb.X),
				channel(rgb.Y), channel(rgb.Z));
	}

	m_default_tooltip_bgcolor = video::SColor(255, 110, 130, 60);
	m_default_tooltip_color = video::SColor(255, 255, 255, 255);

	m_tooltip_element = widgets::StaticText::add(Environment, L"",
			core::rect<s32>(0, 0, k_tooltip_width, k_tooltip_height), false, true, nullptr, -1, false);
	m_tooltip_element->grab();
	m_tooltip_element->enableOverrideColor(true);
	m_tooltip_element->setBackgroundColor(m_default_tooltip_bgcolor);
	m_tooltip_element->setDrawBackground(true);
	m_tooltip_element->setDrawBorder(true);
	m_tooltip_element->setOverrideColor(m_default_tooltip_color);
	m_tooltip_element->setTextAlignment(gui::EGUIA_CENTER, gui::EGUIA_CENTER);
	m_tooltip_element->setWordWrap(false);
	// Hidden until drawing finds a tooltip to show in it.
	m_tooltip_element->setVisible(false);

	std::vector<std::string> elements = splitElements(m_formspec_string);
	if (elements.size() > k_form_elements_max) {
		// Forms come from servers and are rebuilt whenever new text comes:
		// one of a hundred thousand buttons would stop the frames.
		const std::string refusal = "This form has " + std::to_string(elements.size()) +
				" elements, more than the " + std::to_string(k_form_elements_max) +
				" a form may have";
		errorstream << "Formspec: refused a form: " << refusal << std::endl;
		elements = splitElements("formspec_version[6]size[12,1.6]label[0.4,0.8;" + refusal + "]");
	}
	size_t i = 0;
	if (!elements.empty() && parseVersionDirect(elements[0]))
		i = 1;
	data.explicit_size = false;
	bool enable_prepends = true;

	// The header: each group once, in this order, where the last stopped.
	while (i < elements.size() && parseSizeDirect(&data, elements[i]))
		++i;
	while (i < elements.size() && parsePositionDirect(&data, elements[i]))
		++i;
	while (i < elements.size() && parseAnchorDirect(&data, elements[i]))
		++i;
	while (i < elements.size() && parsePaddingDirect(&data, elements[i]))
		++i;
	while (i < elements.size() && parseNoPrependDirect(elements[i], enable_prepends))
		++i;
	data.real_coordinates = m_formspec_version >= 2;
	while (i < elements.size() && parseRealCoordinatesDirect(&data, elements[i]))
		++i;

	layoutWindow(data);
	recalculateAbsolutePosition(false);
	data.origin_px = m_padding + m_offset + AbsoluteRect.UpperLeftCorner;

	m_tooltip_element->setOverrideFont(m_font);

	gui::IGUISkin *skin = Environment->getSkin();
	sanity_check(skin);
	gui::IGUIFont *old_font = skin->getFont();
	if (old_font)
		old_font->grab();
	skin->setFont(m_font);

	data.background_parent = new gui::IGUIElement(gui::EGUIET_ELEMENT, Environment, this, -1,
			core::rect<s32>(0, 0, k_background_parent_side, k_background_parent_side));
	m_pos_offset = v2f(0.0f, 0.0f);
	auto legacy_sort_start = std::prev(Children.end());

	if (enable_prepends) {
		const bool rc_before = data.real_coordinates;
		const u16 version_before = m_formspec_version;
		data.real_coordinates = false;
		for (const std::string &element : splitElements(m_formspec_prepend))
			parseElement(&data, element);
		if (m_formspec_version > 2)
			legacy_sort_start = std::prev(Children.end());
		else if (version_before >= 3)
			legacySortElements(legacy_sort_start);
		m_formspec_version = version_before;
		data.real_coordinates = rc_before;
	}

	for (; i < elements.size(); ++i)
		parseElement(&data, elements[i]);

	if (data.current_parent != this)
		errorstream << "Invalid formspec string: scroll_container was never closed!" << std::endl;
	else if (!m_container_stack.empty())
		errorstream << "Invalid formspec string: container was never closed!" << std::endl;

	bindScrollContainers();

	if (data.simple_field_count > 0 && !data.explicit_size)
		layoutSimpleForm(data);

	chooseFocus();
	m_focus_requested = false;

	skin->setFont(old_font);
	if (old_font)
		old_font->drop();

	if (m_formspec_version <= 2)
		legacySortElements(legacy_sort_start);

	if (!m_is_form_regenerated) {
		m_last_formname = formname;
		m_is_form_regenerated = true;
	}

	if (m_pointer.X != -1) {
		SEvent event{};
		event.EventType = EET_MOUSE_INPUT_EVENT;
		event.MouseInput.X = m_pointer.X;
		event.MouseInput.Y = m_pointer.Y;
		event.MouseInput.EventKind = EMIE_MOUSE_MOVED;
		Environment->postEventFromUser(event);
	}
}
