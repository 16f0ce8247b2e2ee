// The element level of the form language: version elements, the table from
// element name to parser, the dispatch of one element and the count check
// every parser starts with.
#include <climits>
#include <exception>
#include <unordered_map>

#include "base/system/log.h"
#include "base/text/string.h"
#include "gui/formspec/formspec_menu.h"

namespace
{
using ParserTable = std::unordered_map<std::string, GUIFormSpecMenu::ElementParser>;

// Every element kind of the language, each with its parser below.
const char *const k_element_names[] = {"container", "container_end", "list", "listring", "checkbox", "image",
		"animated_image", "item_image", "button", "button_exit", "button_url", "button_url_exit", "button_key",
		"background", "background9", "tableoptions", "tablecolumns", "table", "textlist", "dropdown",
		"field_enter_after_edit", "field_close_on_enter", "pwdfield", "field", "textarea", "hypertext", "label",
		"vertlabel", "item_image_button", "image_button", "image_button_exit", "tabheader", "box", "bgcolor",
		"listcolors", "listimages", "tooltip", "hypertip", "scrollbar", "real_coordinates", "style", "style_type",
		"scrollbaroptions", "scroll_container", "scroll_container_end", "set_focus", "model", "allow_close"};

} // namespace

// Built before any window exists, as a static of the class would be.
struct FormspecElementTable
{
	static const ParserTable &get()
	{
		static const ParserTable table = [] {
			ParserTable t;
			using M = GUIFormSpecMenu;
			const std::pair<const char *, GUIFormSpecMenu::ElementParser> built[] = {
					{"style", &M::parseStyle},
					{"style_type", &M::parseStyle},
					{"label", &M::parseLabel},
					{"vertlabel", &M::parseVertLabel},
					{"tooltip", &M::parseTooltip},
					{"set_focus", &M::parseSetFocus},
					{"allow_close", &M::parseAllowClose},
					{"real_coordinates", &M::parseRealCoordinates},
					{"button", &M::parseButton},
					{"button_exit", &M::parseButton},
					{"button_url", &M::parseButton},
					{"button_url_exit", &M::parseButton},
					{"button_key", &M::parseButton},
					{"image_button", &M::parseImageButton},
					{"image_button_exit", &M::parseImageButton},
					{"item_image_button", &M::parseItemImageButton},
					{"field", &M::parseField},
					{"textarea", &M::parseField},
					{"pwdfield", &M::parsePwdField},
					{"field_enter_after_edit", &M::parseFieldEnterAfterEdit},
					{"field_close_on_enter", &M::parseFieldCloseOnEnter},
					{"checkbox", &M::parseCheckbox},
					{"dropdown", &M::parseDropDown},
					{"tabheader", &M::parseTabHeader},
					{"container", &M::parseContainer},
					{"container_end", &M::parseContainerEnd},
					{"scroll_container", &M::parseScrollContainer},
					{"scroll_container_end", &M::parseScrollContainerEnd},
					{"scrollbar", &M::parseScrollBar},
					{"scrollbaroptions", &M::parseScrollBarOptions},
					{"image", &M::parseImage},
					{"animated_image", &M::parseAnimatedImage},
					{"item_image", &M::parseItemImage},
					{"background", &M::parseBackground},
					{"background9", &M::parseBackground},
					{"box", &M::parseBox},
					{"bgcolor", &M::parseBackgroundColor},
					{"model", &M::parseModel},
					{"tableoptions", &M::parseTableOptions},
					{"tablecolumns", &M::parseTableColumns},
					{"table", &M::parseTable},
					{"textlist", &M::parseTextList},
					{"hypertext", &M::parseHyperText},
					{"hypertip", &M::parseHyperTip},
					{"list", &M::parseList},
					{"listring", &M::parseListRing},
					{"listcolors", &M::parseListColors},
					{"listimages", &M::parseListImages},
			};
			for (const auto &[name, parser] : built)
				t[name] = parser;
			return t;
		}();
		return table;
	}
};

namespace
{
const bool k_table_built_at_start = (FormspecElementTable::get(), true);

// atoi of a digit string, without its overflow: a number beyond an int
// reads as the largest int.
int saturating_digits(const std::string &digits)
{
	long long value = 0;
	for (char c : digits) {
		value = value * 10 + (c - '0');
		if (value > INT_MAX)
			return INT_MAX;
	}
	return static_cast<int>(value);
}
} // namespace

std::vector<std::string> GUIFormSpecMenu::elementNames()
{
	return std::vector<std::string>(std::begin(k_element_names), std::end(k_element_names));
}

bool GUIFormSpecMenu::parseVersionDirect(const std::string &data)
{
	if (data.empty())
		return false;
	// Cheap refusal first: most elements are no version element, and a
	// long parameter text need not be split to see that.
	const size_t bracket = data.find('[');
	if (bracket == std::string::npos || trim(std::string_view(data).substr(0, bracket)) != "formspec_version")
		return false;
	const std::vector<std::string> parts = split(data, '[', '\\');
	if (parts.size() < 2 || trim(parts[0]) != "formspec_version")
		return false;
	const std::string &number = parts[1];
	if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
		return false;
	m_formspec_version = static_cast<u16>(saturating_digits(number));
	return true;
}

void GUIFormSpecMenu::parseElement(parserData *data, const std::string &element)
{
	if (element.empty())
		return;
	if (parseVersionDirect(element))
		return;
	const size_t pos = element.find('[');
	if (pos == std::string::npos)
		return;
	const std::string type = trim(std::string_view(element).substr(0, pos));
	const std::string description = element.substr(pos + 1);
	data->element_type = type;

	const ParserTable &table = FormspecElementTable::get();
	auto it = table.find(type);
	if (it == table.end()) {
		infostream << "Unknown DrawSpec: type=" << type << ", data=\"" << description << "\"" << std::endl;
		return;
	}
	// One bad element (an item string or inventory location that does not
	// read) must not end the rebuild, which runs inside drawing.
	try {
		(this->*(it->second))(data, description);
	} catch (const std::exception &e) {
		errorstream << "Formspec element \"" << type << "\" skipped: " << e.what() << std::endl;
	} catch (...) {
		errorstream << "Formspec element \"" << type << "\" skipped: unknown error" << std::endl;
	}
}

bool GUIFormSpecMenu::precheckElement(const std::string &name, const std::string &element, size_t min, size_t max,
		std::vector<std::string> &parts)
{
	parts = split(element, ';', '\\');
	const size_t n = parts.size();
	if (n >= min && (n <= max || m_formspec_version > 12))
		return true;
	errorstream << "Invalid " << name << " element(" << n << "): '" << element << "'" << std::endl;
	return false;
}

