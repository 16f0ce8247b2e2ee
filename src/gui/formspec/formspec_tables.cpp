// Selectable lists of a form: the options and columns that later tables
// share, tables, and single-column text lists, with their selection and
// scrolling carried across rebuilds of the same form.
#include "base/system/log.h"
#include "base/text/string.h"
#include "base/text/translation_markup.h"
#include "engine/gui/IGUIEnvironment.h"
#include "gui/formspec/form_numbers.h"
#include "gui/formspec/formspec_menu.h"
#include "script/api/mod_api_util.h"

using formspec_detail::k_first_field_id;
using formspec_detail::read_number;
using formspec_detail::to_pixels;

namespace
{
// Every '\' keeps the character after it; one at the very end is dropped.
std::string table_drop_backslashes(const std::string &text)
{
	std::string out;
	out.reserve(text.size());
	for (size_t i = 0; i < text.size(); ++i) {
		if (text[i] == '\\') {
			if (++i >= text.size())
				break;
		}
		out += text[i];
	}
	return out;
}

// Cells carry no escape characters: translations are resolved, colour
// escapes removed (a table's colours come from its columns and options).
std::string table_prepare_cell(const std::string &cell)
{
	const std::wstring wide = translate_string(utf8_to_wide(unescape_string(cell)));
	return unescape_enriched(wide_to_utf8(wide));
}

// A selection text that does not begin with a number selects row 0.
s32 table_selection_index(const std::string &text)
{
	const double v = std::atof(text.c_str());
	if (!(v > -2147483648.0 && v < 2147483647.0))
		return 0;
	return static_cast<s32>(v);
}
} // namespace

void GUIFormSpecMenu::parseTableOptions(parserData *data, const std::string &element)
{
	const std::vector<std::string> parts = split(element, ';', '\\');
	data->table_options.clear();
	for (const std::string &part : parts)
		data->table_options.push_back(GUITable::splitOption(unescape_string(part)));
}

void GUIFormSpecMenu::parseTableColumns(parserData *data, const std::string &element)
{
	const std::vector<std::string> parts = split(element, ';', '\\');
	data->table_columns.clear();
	for (const std::string &part : parts) {
		const std::vector<std::string> pieces = split(part, ',', '\\');
		GUITable::TableColumn column;
		// The type is taken as written, so an escaped type reads as unknown.
		column.type = pieces.empty() ? std::string() : pieces[0];
		for (size_t i = 1; i < pieces.size(); ++i)
			column.options.push_back(GUITable::splitOption(table_drop_backslashes(pieces[i])));
		data->table_columns.push_back(std::move(column));
	}
}

GUITable *GUIFormSpecMenu::createTableElement(parserData *data, const std::string &type,
		const std::vector<std::string> &parts, FieldSpec &spec, std::vector<std::string> &cells)
{
	const std::vector<std::string> v_pos = split(parts[0], ',', '\\');
	const std::vector<std::string> v_geom = split(parts[1], ',', '\\');
	if (v_pos.size() != 2) {
		errorstream << "Invalid pos for element " << type << " specified: \"" << parts[0] << "\"" << std::endl;
		return nullptr;
	}
	if (v_geom.size() != 2) {
		errorstream << "Invalid geometry for element " << type << " specified: \"" << parts[1] << "\""
					<< std::endl;
		return nullptr;
	}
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

	spec = FieldSpec(parts[2], L"", L"", k_first_field_id + static_cast<s32>(m_fields.size()));
	spec.kind = FormspecFieldKind::Table;

	cells.clear();
	if (!parts[3].empty()) {
		cells = split(parts[3], ',', '\\');
		for (std::string &cell : cells)
			cell = table_prepare_cell(cell);
	}

	auto *table = new GUITable(Environment, data->current_parent, spec.id, core::rect<s32>(pos, pos + size), m_tsrc);
	if (m_focused_element && *m_focused_element == spec.name)
		Environment->setFocus(table);
	return table;
}

void GUIFormSpecMenu::parseTable(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement("table", element, 4, 5, parts))
		return;
	FieldSpec spec;
	std::vector<std::string> cells;
	GUITable *table = createTableElement(data, "table", parts, spec, cells);
	if (!table)
		return;

	const StyleSpec style = getDefaultStyleForElement("table", spec.name);
	table->setNotClipped(style.getBool(StyleSpec::NOCLIP, false));
	table->updateAbsolutePosition();
	table->setOverrideFont(style.getFont());

	table->setTable(data->table_options, data->table_columns, cells);

	auto state = data->table_states.find(spec.name);
	if (state != data->table_states.end())
		table->setDynamicData(state->second);
	if (parts.size() >= 5 && !parts[4].empty() && parts[4] != "0")
		table->setSelected(table_selection_index(parts[4]));

	// m_tables keeps the reference the table was made with.
	m_tables.emplace_back(spec, table);
	m_fields.push_back(spec);
}

void GUIFormSpecMenu::parseTextList(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement("textlist", element, 4, 6, parts))
		return;
	FieldSpec spec;
	std::vector<std::string> items;
	GUITable *table = createTableElement(data, "textlist", parts, spec, items);
	if (!table)
		return;

	const bool transparent = parts.size() >= 6 && is_yes(parts[5]);
	table->setTextList(items, transparent);

	auto state = data->table_states.find(spec.name);
	if (state != data->table_states.end())
		table->setDynamicData(state->second);
	if (parts.size() >= 5 && !parts[4].empty() && parts[4] != "0")
		table->setSelected(table_selection_index(parts[4]));

	const StyleSpec style = getDefaultStyleForElement("textlist", spec.name);
	table->setNotClipped(style.getBool(StyleSpec::NOCLIP, false));
	table->updateAbsolutePosition();
	table->setOverrideFont(style.getFont());

	m_tables.emplace_back(spec, table);
	m_fields.push_back(spec);
}
