// Grouping and scrolling: containers shift the origin of what they hold,
// scroll containers clip it and move it with a scroll bar, and scroll bars
// (configured by the options element before them) carry a value of their
// own into the submission.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "base/system/log.h"
#include "base/text/string.h"
#include "engine/gui/IGUIEnvironment.h"
#include "gui/formspec/form_numbers.h"
#include "gui/formspec/formspec_menu.h"
#include "gui/widgets/gui_scroll_bar.h"
#include "gui/widgets/gui_scroll_container.h"

using formspec_detail::k_first_field_id;
using formspec_detail::read_number;
using formspec_detail::to_pixels;

namespace
{
// Generic element type of the engine GUI: the clipping frame.
constexpr gui::EGUI_ELEMENT_TYPE k_clip_frame_type = gui::EGUIET_ELEMENT;
// Each scroll container is two levels of the element tree, and drawing,
// placing and deleting elements recurse through it: a form may not nest
// them deeper than this.
constexpr size_t k_max_scroll_nesting = 100;

size_t scroll_nesting(const gui::IGUIElement *parent, const gui::IGUIElement *menu)
{
	size_t depth = 0;
	for (const gui::IGUIElement *e = parent; e && e != menu; e = e->getParent())
		depth += dynamic_cast<const GUIScrollContainer *>(e) != nullptr;
	return depth;
}

// atoi, saturating: options such as max=99999999999 read as the largest
// int instead of wrapping.
s32 read_option_int(const std::string &text)
{
	errno = 0;
	const long long v = std::strtoll(text.c_str(), nullptr, 10);
	return static_cast<s32>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}
} // namespace

s32 GUIFormSpecMenu::scrollBarPageSize(s32 length, s32 max, s32 min, s32 thumb_size)
{
	// In 64 bits: max and min come straight from the form. An empty or
	// inverted range counts as one value.
	const long long range = std::max<long long>(1, static_cast<long long>(max) - min + 1);
	const long long thumb = std::max<long long>(1, thumb_size);
	const long long page = static_cast<long long>(length) * range / thumb;
	return static_cast<s32>(std::clamp<long long>(page, INT32_MIN, INT32_MAX));
}

void GUIFormSpecMenu::parseContainer(parserData *, const std::string &element)
{
	const std::vector<std::string> parts = split(element, ',', '\\');
	if (parts.size() < 2) {
		errorstream << "Invalid container start element (" << parts.size() << "): '" << element << "'"
				<< std::endl;
		return;
	}
	const std::string y = parts[1].substr(0, parts[1].find(';'));
	m_container_stack.push_back(m_pos_offset);
	m_pos_offset.X += read_number(parts[0]);
	m_pos_offset.Y += read_number(y);
}

void GUIFormSpecMenu::parseContainerEnd(parserData *, const std::string &)
{
	if (m_container_stack.empty()) {
		errorstream << "Invalid container end element, no matching container start element" << std::endl;
		return;
	}
	m_pos_offset = m_container_stack.back();
	m_container_stack.pop_back();
}

void GUIFormSpecMenu::parseScrollContainer(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement("scroll_container start", element, 4, 6, parts))
		return;

	const std::vector<std::string> v_pos = split(parts[0], ',', '\\');
	const std::vector<std::string> v_geom = split(parts[1], ',', '\\');
	const std::string &scrollbar_name = parts[2];
	const std::string &orientation = parts[3];
	f32 scroll_factor = 0.1f;
	if (parts.size() >= 5 && !parts[4].empty())
		scroll_factor = read_number(parts[4]);
	std::optional<s32> content_padding;
	if (parts.size() >= 6 && !parts[5].empty()) {
		const s32 unit = orientation == "vertical" ? m_imgsize.Y : m_imgsize.X;
		content_padding = to_pixels(static_cast<double>(read_number(parts[5])) * unit);
	}

	if (v_pos.size() != 2) {
		errorstream << "Invalid pos for element scroll_container specified: \"" << parts[0] << "\"" << std::endl;
		return;
	}
	if (v_geom.size() != 2) {
		errorstream << "Invalid geometry for element scroll_container specified: \"" << parts[1] << "\""
				<< std::endl;
		return;
	}

	if (orientation == "vertical") {
		scroll_factor *= -static_cast<f32>(m_imgsize.Y);
	} else if (orientation == "horizontal") {
		scroll_factor *= -static_cast<f32>(m_imgsize.X);
	} else {
		warningstream << "GUIFormSpecMenu::parseScrollContainer(): "
			      << "Invalid scroll_container orientation: " << orientation << std::endl;
	}

	if (m_refused_scroll_containers > 0 || scroll_nesting(data->current_parent, this) >= k_max_scroll_nesting) {
		if (m_refused_scroll_containers++ == 0)
			errorstream << "Invalid scroll_container element, nested deeper than " << k_max_scroll_nesting
				    << ": it and those inside it only shift their content" << std::endl;
		m_container_stack.push_back(m_pos_offset);
		m_pos_offset = v2f(0.0f, 0.0f);
		return;
	}

	// Always in image-size units, legacy form or not.
	const v2s32 pos(to_pixels((read_number(v_pos[0]) + m_pos_offset.X) * static_cast<f32>(m_imgsize.X)),
			to_pixels((read_number(v_pos[1]) + m_pos_offset.Y) * static_cast<f32>(m_imgsize.Y)));
	const v2s32 size = getRealCoordinateGeometry(v_geom);
	const core::rect<s32> rect(pos, pos + size);

	gui::IGUIElement *parent = data->current_parent ? data->current_parent : Environment->getRootGUIElement();
	// The frame's rectangle is what shows of the content.
	auto *clipper = new gui::IGUIElement(k_clip_frame_type, Environment, parent, 0, rect);

	FieldSpec spec("", L"", L"", k_first_field_id + static_cast<s32>(m_fields.size()));

	// The menu keeps the reference that creation gave.
	auto *container = new GUIScrollContainer(Environment, clipper, spec.id,
			core::rect<s32>(0, 0, size.X, size.Y), orientation, scroll_factor);
	container->m_content_padding_px = content_padding;

	data->current_parent = container;
	m_scroll_containers.emplace_back(scrollbar_name, container);
	m_fields.push_back(spec);
	clipper->drop();

	m_container_stack.push_back(m_pos_offset);
	m_pos_offset = v2f(0.0f, 0.0f);
}

void GUIFormSpecMenu::parseScrollContainerEnd(parserData *data, const std::string &)
{
	if (m_refused_scroll_containers > 0 && !m_container_stack.empty()) {
		if (m_pos_offset.getLengthSQ() != 0.0f) {
			errorstream << "Invalid scroll_container end element, "
				    << "an inner container was left open" << std::endl;
			return;
		}
		--m_refused_scroll_containers;
		m_pos_offset = m_container_stack.back();
		m_container_stack.pop_back();
		return;
	}
	gui::IGUIElement *current = data->current_parent;
	if (!current || current == this || current->getParent() == this || m_container_stack.empty()) {
		errorstream << "Invalid scroll_container end element, "
			    << "no matching scroll_container start element" << std::endl;
		return;
	}
	if (m_pos_offset.getLengthSQ() != 0.0f) {
		errorstream << "Invalid scroll_container end element, "
			    << "an inner container was left open" << std::endl;
		return;
	}
	data->current_parent = current->getParent()->getParent();
	m_pos_offset = m_container_stack.back();
	m_container_stack.pop_back();
}

void GUIFormSpecMenu::parseScrollBar(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement("scrollbar", element, 5, 5, parts))
		return;

	const std::vector<std::string> v_pos = split(parts[0], ',', '\\');
	const std::vector<std::string> v_geom = split(parts[1], ',', '\\');
	const std::string &orientation = parts[2];
	const std::string &name = parts[3];
	const std::string &value = parts[4];
	if (v_pos.size() != 2) {
		errorstream << "Invalid pos for element scrollbar specified: \"" << parts[0] << "\"" << std::endl;
		return;
	}
	if (v_geom.size() != 2) {
		errorstream << "Invalid geometry for element scrollbar specified: \"" << parts[1] << "\"" << std::endl;
		return;
	}

	const f32 x = read_number(v_pos[0]);
	const f32 y = read_number(v_pos[1]);
	const f32 w = read_number(v_geom[0]);
	const f32 h = read_number(v_geom[1]);
	v2s32 pos, size;
	if (data->real_coordinates) {
		pos = v2s32(to_pixels((x + m_pos_offset.X) * static_cast<f32>(m_imgsize.X)),
				to_pixels((y + m_pos_offset.Y) * static_cast<f32>(m_imgsize.Y)));
		size = v2s32(to_pixels(w * static_cast<f32>(m_imgsize.X)), to_pixels(h * static_cast<f32>(m_imgsize.Y)));
	} else {
		pos = v2s32(to_pixels(x * m_spacing.X + m_pos_offset.X * m_spacing.X + m_padding.X),
				to_pixels(y * m_spacing.Y + m_pos_offset.Y * m_spacing.Y + m_padding.Y));
		size = v2s32(to_pixels(w * m_spacing.X), to_pixels(h * m_spacing.Y));
	}
	const core::rect<s32> rect(pos, pos + size);

	FieldSpec spec(name, L"", L"", k_first_field_id + static_cast<s32>(m_fields.size()));
	spec.kind = FormspecFieldKind::ScrollBar;
	spec.send = true;

	// Only the exact word gives a vertical bar.
	const bool is_horizontal = orientation != "vertical";
	gui::IGUIElement *parent = data->current_parent ? data->current_parent : Environment->getRootGUIElement();
	// The menu keeps the reference that creation gave.
	auto *bar = new GUIScrollBar(Environment, parent, spec.id, rect, is_horizontal, m_tsrc);

	const StyleSpec style = getDefaultStyleForElement("scrollbar", name);
	bar->setNotClipped(style.getBool(StyleSpec::NOCLIP, false));
	bar->recalculateAbsolutePosition(true);

	const parserData::ScrollbarOptions &options = data->scrollbar_options;
	bar->setArrowsVisible(static_cast<gui::CGUIScrollBar::ArrowVisibility>(options.arrows));
	bar->setMax(options.max);
	bar->setMin(options.min);
	const s32 start = read_option_int(value);
	bar->setPos(start);
	spec.scroll_position = static_cast<f32>(start);
	bar->setSmallStep(options.small_step);
	bar->setLargeStep(options.large_step);
	const s32 length = is_horizontal ? size.X : size.Y;
	bar->setPageSize(scrollBarPageSize(length, options.max, options.min, options.thumb_size));

	if (m_focused_element && *m_focused_element == name)
		Environment->setFocus(bar);

	m_scrollbars.emplace_back(spec, bar);
	m_fields.push_back(spec);
}

void GUIFormSpecMenu::parseScrollBarOptions(parserData *data, const std::string &element)
{
	parserData::ScrollbarOptions &options = data->scrollbar_options;
	for (const std::string &part : split(element, ';', '\\')) {
		const std::vector<std::string> pair = split(part, '=', '\\');
		if (pair.size() != 2) {
			warningstream << "Invalid scrollbaroptions option syntax: '" << element << "'" << std::endl;
			continue;
		}
		const std::string &key = pair[0];
		const std::string &value = pair[1];
		if (key == "max") {
			options.max = read_option_int(value);
		} else if (key == "min") {
			options.min = read_option_int(value);
		} else if (key == "smallstep") {
			const s32 v = read_option_int(value);
			options.small_step = v < 0 ? 10 : v;
		} else if (key == "largestep") {
			const s32 v = read_option_int(value);
			options.large_step = v < 0 ? 100 : v;
		} else if (key == "thumbsize") {
			const s32 v = read_option_int(value);
			options.thumb_size = v < 1 ? 1 : v;
		} else if (key == "arrows") {
			const std::string word = trim(value);
			options.arrows = word == "hide" ? 0 : word == "show" ? 1 : 2;
		} else {
			warningstream << "Invalid scrollbaroptions option(" << key << "): '" << element << "'" << std::endl;
		}
	}
}

void GUIFormSpecMenu::bindScrollContainers()
{
	// Parsing is over: what was left open is not the next rebuild's.
	m_refused_scroll_containers = 0;
	for (auto &[bar_name, container] : m_scroll_containers) {
		for (auto &[spec, bar] : m_scrollbars) {
			if (spec.name != bar_name)
				continue;
			container->setScrollBar(bar);
			// Binding may have given the bar a new range.
			bar->setPos(to_pixels(spec.scroll_position));
			container->updateScrolling();
			break;
		}
	}
}
