// Styles of a form: the "style" and "style_type" elements that collect
// property records per selector, and the lookup that merges them for one
// element. Records are kept in the order the form gives them, so a later
// style element overrides an earlier one for the same state.
#include <algorithm>
#include <cctype>

#include "base/system/log.h"
#include "base/text/string.h"
#include "gui/formspec/formspec_menu.h"

namespace
{
std::string lower_case(std::string_view s)
{
	std::string out(s);
	std::transform(out.begin(), out.end(), out.begin(),
			[](unsigned char c) { return static_cast<char>(std::tolower(c)); });
	return out;
}

// The record of one interaction state that a "*_hovered" or "*_pressed"
// property implies: the plain property takes the suffixed one's value.
void append_state_record(std::vector<StyleSpec> &list, const StyleSpec &record, StyleSpec::State state,
		StyleSpec::Property bgcolor, StyleSpec::Property bgimg, StyleSpec::Property fgimg)
{
	if (!record.isDeclared(bgcolor) && !record.isDeclared(bgimg) && !record.isDeclared(fgimg))
		return;
	StyleSpec implied;
	implied.setState(state);
	if (record.isDeclared(bgcolor))
		implied.set(StyleSpec::BGCOLOR, record.get(bgcolor, ""));
	if (record.isDeclared(bgimg))
		implied.set(StyleSpec::BGIMG, record.get(bgimg, ""));
	if (record.isDeclared(fgimg))
		implied.set(StyleSpec::FGIMG, record.get(fgimg, ""));
	list.push_back(std::move(implied));
}
} // namespace

void GUIFormSpecMenu::parseStyle(parserData *data, const std::string &element)
{
	const std::string &type = data->element_type;
	const bool by_type = type == "style_type";
	if (!by_type && type != "style") {
		errorstream << "Invalid style element type: '" << type << "'" << std::endl;
		return;
	}

	const std::vector<std::string> parts = split(element, ';', '\\');
	if (parts.size() < 2) {
		errorstream << "Invalid style element (" << parts.size() << "): '" << element << "'" << std::endl;
		return;
	}

	StyleSpec record;
	for (size_t i = 1; i < parts.size(); ++i) {
		const std::string &part = parts[i];
		const size_t equals = part.find('=');
		if (equals == std::string::npos) {
			errorstream << "Invalid style element (Property missing value): '" << element << "'" << std::endl;
			return;
		}
		const std::string name = lower_case(trim(std::string_view(part).substr(0, equals)));
		std::string value = trim(unescape_string(std::string_view(part).substr(equals + 1)));
		if (std::optional<StyleSpec::Property> prop = StyleSpec::propertyFromName(name)) {
			record.set(*prop, std::move(value));
		} else if (m_property_warned.insert(name).second) {
			warningstream << "Invalid style element (Unknown property " << name << "): '" << element << "'"
					<< std::endl;
		}
	}

	auto &by_selector = by_type ? m_styles_by_type : m_styles_by_name;
	for (const std::string &raw_selector : split(parts[0], ',', '\\')) {
		const std::string selector = trim(raw_selector);
		std::string selector_name = selector;
		u8 state = StyleSpec::STATE_DEFAULT;
		const size_t colon = selector.find(':');
		if (colon != std::string::npos) {
			selector_name = selector.substr(0, colon);
			const std::string states = selector.substr(colon + 1);
			if (states.empty()) {
				errorstream << "Invalid style element (Invalid state): '" << element << "'" << std::endl;
				continue;
			}
			bool known = true;
			for (const std::string &piece : split(states, '+', '\\')) {
				std::optional<StyleSpec::State> s = StyleSpec::stateFromName(piece);
				if (!s) {
					infostream << "Unknown style state " << piece << " in element '" << element << "'"
							<< std::endl;
					known = false;
					break;
				}
				state |= *s;
			}
			if (!known)
				continue;
		}

		std::vector<StyleSpec> &list = by_selector[selector_name];
		StyleSpec selected = record;
		selected.setState(static_cast<StyleSpec::State>(state));
		list.push_back(selected);
		append_state_record(list, record, StyleSpec::STATE_HOVERED, StyleSpec::BGCOLOR_HOVERED,
				StyleSpec::BGIMG_HOVERED, StyleSpec::FGIMG_HOVERED);
		append_state_record(list, record, StyleSpec::STATE_PRESSED, StyleSpec::BGCOLOR_PRESSED,
				StyleSpec::BGIMG_PRESSED, StyleSpec::FGIMG_PRESSED);
	}
}

StyleSpec::StateStyles GUIFormSpecMenu::getStyleForElement(const std::string &type, const std::string &name,
		const std::string &parent_type)
{
	StyleSpec::StateStyles result;
	for (u8 i = 0; i < StyleSpec::NUM_STATES; ++i)
		result[i].setState(static_cast<StyleSpec::State>(i));

	auto merge_list = [&](const std::unordered_map<std::string, std::vector<StyleSpec>> &map,
							  const std::string &key) {
		auto it = map.find(key);
		if (it == map.end())
			return;
		for (const StyleSpec &record : it->second)
			result[record.getState() & (StyleSpec::NUM_STATES - 1)].merge(record);
	};
	merge_list(m_styles_by_type, "*");
	merge_list(m_styles_by_name, "*");
	if (!parent_type.empty())
		merge_list(m_styles_by_type, parent_type);
	merge_list(m_styles_by_type, type);
	// Nameless elements (labels) are reached by no name selector, not
	// even an empty one.
	if (!name.empty())
		merge_list(m_styles_by_name, name);
	return result;
}

StyleSpec GUIFormSpecMenu::getDefaultStyleForElement(const std::string &type, const std::string &name,
		const std::string &parent_type)
{
	return getStyleForElement(type, name, parent_type)[StyleSpec::STATE_DEFAULT];
}
