#include "gui/widgets/gui_table.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/system/debug.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/colorstring.h"
#include "base/text/string.h"
#include "client/mesh/mesh_sources.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/gui_rect_helpers.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/ITexture.h"
#include "gui/fonts/freetype_font.h"
#include "gui/widgets/gui_scroll_bar.h"

namespace
{
// Typed letters older than this start a new search.
constexpr u64 k_table_keynav_window_ms = 500;

s32 emToPixels(const std::string &value, s32 em)
{
	const double px = std::round(std::atof(value.c_str()) * em);
	// Sizes from a server: keep them inside what rectangles can hold.
	return (s32)std::clamp(px, -1e6, 1e6);
}

// Levels and spans come as texts from a server; atoi's overflow is undefined.
s32 parseTableInt(const std::string &value)
{
	const long long v = std::strtoll(value.c_str(), nullptr, 10);
	return (s32)std::clamp<long long>(v, std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max());
}

bool isDigitsOnly(const std::string &s)
{
	return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

wchar_t foldTableLetter(wchar_t c)
{
	return (c >= L'a' && c <= L'z') ? (wchar_t)(c - L'a' + L'A') : c;
}

} // namespace

GUITable::GUITable(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id, core::rect<s32> rectangle,
		ISimpleTextureSource *tsrc) :
		gui::IGUIElement(gui::EGUIET_TABLE, env, parent, id, rectangle), m_tsrc(tsrc)
{
	setTabStop(true);
	setTabOrder(-1);

	gui::IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	if (skin) {
		m_font = skin->getFont();
		if (m_font) {
			m_font->grab();
			setRowHeightFromFont();
		}
	}
	const s32 bar_width = skin ? skin->getSize(gui::EGDS_SCROLLBAR_SIZE) : 16;
	m_scrollbar = new GUIScrollBar(Environment, getParent(), -1,
			core::rect<s32>(RelativeRect.LowerRightCorner.X - bar_width, RelativeRect.UpperLeftCorner.Y,
					RelativeRect.LowerRightCorner.X, RelativeRect.LowerRightCorner.Y),
			false, tsrc);
	m_scrollbar->setSubElement(true);
	m_scrollbar->setTabStop(false);
	m_scrollbar->setAlignment(gui::EGUIA_LOWERRIGHT, gui::EGUIA_LOWERRIGHT, gui::EGUIA_UPPERLEFT,
			gui::EGUIA_LOWERRIGHT);
	m_scrollbar->setVisible(false);
	m_scrollbar->setPos(0);

	updateAbsolutePosition();
}

GUITable::~GUITable()
{
	if (m_font)
		m_font->drop();
	if (m_scrollbar)
		m_scrollbar->drop();
}

GUITable::Option GUITable::splitOption(const std::string &str)
{
	const size_t eq = str.find('=');
	if (eq == std::string::npos)
		return Option(str, "");
	return Option(str.substr(0, eq), str.substr(eq + 1));
}

void GUITable::setRowHeightFromFont()
{
	m_rowheight = std::max<s32>(1, (s32)m_font->getDimension(L"Ay").Height + 4);
}

void GUITable::clear()
{
	m_rows.clear();
	m_visible_rows.clear();
	m_strings.clear();
	m_images.clear();
	m_alloc_strings.clear();
	m_alloc_images.clear();

	gui::IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	if (skin) {
		m_color = skin->getColor(gui::EGDC_BUTTON_TEXT);
		m_background = skin->getColor(gui::EGDC_3D_HIGH_LIGHT);
		m_highlight = skin->getColor(gui::EGDC_HIGH_LIGHT);
		m_highlight_text = skin->getColor(gui::EGDC_HIGH_LIGHT_TEXT);
	}
	m_is_textlist = false;
	m_has_tree_column = false;
	m_selected = -1;
	m_sel_column = 0;
	m_sel_doubleclick = false;
	m_keynav_time = 0;
	m_keynav_buffer.clear();
	m_border = true;
}

s32 GUITable::allocString(const std::string &text)
{
	auto it = m_alloc_strings.find(text);
	if (it != m_alloc_strings.end())
		return it->second;
	const s32 index = (s32)m_strings.size();
	m_strings.push_back(utf8_to_wide(text));
	m_alloc_strings.emplace(text, index);
	return index;
}

s32 GUITable::allocImage(const std::string &name)
{
	auto it = m_alloc_images.find(name);
	if (it != m_alloc_images.end())
		return it->second;
	const s32 index = (s32)m_images.size();
	m_images.push_back(m_tsrc ? m_tsrc->getTexture(name) : nullptr);
	m_alloc_images.emplace(name, index);
	return index;
}

void GUITable::setTextList(const std::vector<std::string> &content, bool transparent)
{
	clear();
	if (transparent) {
		m_background.setAlpha(0);
		m_border = false;
	}
	m_is_textlist = true;

	const s32 empty_string_index = allocString("");
	m_rows.resize(content.size());
	m_visible_rows.reserve(content.size());
	for (size_t i = 0; i < content.size(); ++i) {
		Row &row = m_rows[i];
		Cell cell;
		cell.xmin = 0;
		cell.xmax = 0x7fff;
		cell.xpos = 6;
		cell.content_type = COLUMN_TYPE_TEXT;
		cell.tooltip_index = empty_string_index;
		cell.reported_column = 1;

		const std::string &item = content[i];
		if (item.empty() || item[0] != '#') {
			cell.content_index = allocString(item);
		} else if (item.size() >= 2 && item[1] == '#') {
			cell.content_index = allocString(item.substr(2));
		} else if (item.size() < 7) {
			cell.content_index = allocString(item);
		} else {
			video::SColor color;
			if (parseColorString(std::string_view(item).substr(0, 7), color, false, 0xff)) {
				cell.color = color;
				cell.color_defined = true;
				cell.content_index = allocString(item.substr(7));
			} else {
				cell.content_index = allocString(item);
			}
		}
		row.cells.push_back(cell);
		row.indent = 0;
		row.visible_index = (s32)i;
		m_visible_rows.push_back((s32)i);
	}

	m_alloc_strings.clear();
	m_alloc_images.clear();
	updateScrollBar();
}

void GUITable::setTable(const TableOptions &options, const TableColumns &columns, std::vector<std::string> &content)
{
	clear();

	if (columns.empty()) {
		TableColumns text_column(1);
		text_column[0].type = "text";
		setTable(options, text_column, content);
		return;
	}

	s32 opendepth = 0;
	for (const Option &option : options) {
		const std::string &name = option.name;
		const std::string &value = option.value;
		if (name == "color")
			parseColorString(value, m_color, false, 0xff);
		else if (name == "background")
			parseColorString(value, m_background, false, 0xff);
		else if (name == "border")
			m_border = is_yes(value);
		else if (name == "highlight")
			parseColorString(value, m_highlight, false, 0xff);
		else if (name == "highlight_text")
			parseColorString(value, m_highlight_text, false, 0xff);
		else if (name == "opendepth")
			opendepth = parseTableInt(value);
		else
			warningstream << "Invalid table option: \"" << name << "\" (value=\"" << value << "\")"
				      << std::endl;
	}

	const size_t colcount = columns.size();
	const size_t cellcount = content.size();
	size_t rowcount = (cellcount + colcount - 1) / colcount;
	rowcount = std::min<size_t>(rowcount, 2147483647 / std::max<size_t>(colcount, 1));
	content.resize(rowcount * colcount);

	const s32 em = m_font ? (s32)m_font->getDimension(L"M").Width : 6;
	s32 image_cap = 1;
	if (auto *ttf = dynamic_cast<fonts::FreeTypeFont *>(m_font))
		image_cap = std::max<s32>(1, (s32)ttf->getFontSize() / 16);
	const s32 empty_string_index = allocString("");

	struct RowBuilder
	{
		s32 x = 0;
		s32 indent = 0;
		s32 content_index = 0;
		s32 content_width = 0;
		f32 image_scale = 1.0f;
		std::vector<Cell> cells;
		std::vector<std::pair<video::SColor, s32>> colors;
	};
	std::vector<RowBuilder> builders(rowcount);

	auto popExpiredColors = [](RowBuilder &b, s32 j) {
		while (!b.colors.empty() && b.colors.back().second < j)
			b.colors.pop_back();
	};

	for (size_t jz = 0; jz < colcount; ++jz) {
		const s32 j = (s32)jz;
		const TableColumn &column = columns[jz];
		ColumnType type;
		if (column.type == "text")
			type = COLUMN_TYPE_TEXT;
		else if (column.type == "image")
			type = COLUMN_TYPE_IMAGE;
		else if (column.type == "color")
			type = COLUMN_TYPE_COLOR;
		else if (column.type == "indent")
			type = COLUMN_TYPE_INDENT;
		else if (column.type == "tree")
			type = COLUMN_TYPE_TREE;
		else {
			warningstream << "Invalid table column type: \"" << column.type << "\"" << std::endl;
			type = COLUMN_TYPE_TEXT;
		}

		s32 padding = (s32)std::lround(0.5 * em);
		if (type == COLUMN_TYPE_INDENT)
			padding = 0;
		s32 width = 0;
		if (type == COLUMN_TYPE_INDENT || type == COLUMN_TYPE_TREE)
			width = (s32)std::lround(1.5 * em);
		enum
		{
			ALIGN_LEFT,
			ALIGN_CENTER,
			ALIGN_RIGHT,
			ALIGN_INLINE
		} align = ALIGN_LEFT;
		s32 span = (s32)std::min<size_t>(colcount, 0x7fffffff);
		s32 tooltip_index = empty_string_index;
		std::map<s32, s32> active_image_indices;

		for (const Option &option : column.options) {
			const std::string &name = option.name;
			const std::string &value = option.value;
			bool valid = true;
			if (name == "align") {
				if (value == "left")
					align = ALIGN_LEFT;
				else if (value == "center")
					align = ALIGN_CENTER;
				else if (value == "right")
					align = ALIGN_RIGHT;
				else if (value == "inline")
					align = ALIGN_INLINE;
				else
					valid = false;
			} else if (name == "width") {
				width = emToPixels(value, em);
			} else if (name == "padding") {
				padding = emToPixels(value, em);
			} else if (name == "tooltip") {
				tooltip_index = allocString(value);
			} else if (name == "span" && type == COLUMN_TYPE_COLOR) {
				span = parseTableInt(value);
			} else if (type == COLUMN_TYPE_IMAGE && isDigitsOnly(name)) {
				const s32 number = parseTableInt(name);
				// The first mapping of a number stays.
				if (active_image_indices.find(number) == active_image_indices.end())
					active_image_indices[number] = allocImage(value);
			} else {
				valid = false;
			}
			if (!valid)
				warningstream << "Invalid table column option: \"" << name << "\" (value=\"" << value
					      << "\")" << std::endl;
		}

		if (type == COLUMN_TYPE_TEXT || type == COLUMN_TYPE_IMAGE) {
			for (size_t i = 0; i < rowcount; ++i) {
				RowBuilder &b = builders[i];
				const std::string &text = content[i * colcount + jz];
				if (type == COLUMN_TYPE_TEXT) {
					popExpiredColors(b, j);
					b.content_index = allocString(text);
					const s32 text_width = m_font ? (s32)m_font->getDimension(m_strings[b.content_index].c_str()).Width
								      : 0;
					b.content_width = std::max(width, text_width);
					b.image_scale = 1.0f;
				} else {
					auto it = active_image_indices.find(parseTableInt(text));
					b.content_index = it != active_image_indices.end() ? it->second : -1;
					video::ITexture *image = b.content_index >= 0 ? m_images[b.content_index] : nullptr;
					if (image && image->getOriginalSize().Height > 0) {
						const auto size = image->getOriginalSize();
						f32 scale = std::min((f32)m_rowheight / (f32)size.Height, (f32)image_cap);
						if (scale > 1.0f)
							scale = std::floor(scale);
						b.image_scale = scale;
						b.content_width = std::max(width, (s32)std::floor(size.Width * scale));
					} else {
						b.image_scale = 1.0f;
						b.content_width = width;
					}
				}
			}
			s32 column_end = 0;
			for (const RowBuilder &b : builders)
				column_end = std::max(column_end, b.x + padding + b.content_width);
			for (RowBuilder &b : builders) {
				Cell cell;
				const s32 left = b.x + padding;
				switch (align) {
				case ALIGN_LEFT:
					cell.xpos = left;
					cell.xmax = column_end;
					break;
				case ALIGN_CENTER:
					cell.xpos = (left + column_end - b.content_width) / 2;
					cell.xmax = column_end;
					break;
				case ALIGN_RIGHT:
					cell.xpos = column_end - b.content_width;
					cell.xmax = column_end;
					break;
				case ALIGN_INLINE:
					cell.xpos = left;
					cell.xmax = left + b.content_width;
					break;
				}
				cell.xmin = left;
				cell.content_type = type;
				cell.content_index = b.content_index;
				cell.tooltip_index = tooltip_index;
				cell.reported_column = j + 1;
				if (type == COLUMN_TYPE_TEXT && !b.colors.empty()) {
					cell.color = b.colors.back().first;
					cell.color_defined = true;
				}
				if (type == COLUMN_TYPE_IMAGE)
					cell.image_scale = b.image_scale;
				b.x = cell.xmax;
				b.cells.push_back(cell);
			}
		} else if (type == COLUMN_TYPE_COLOR) {
			const s32 span_end = (s32)std::clamp<s64>((s64)j + span, std::numeric_limits<s32>::min(),
					std::numeric_limits<s32>::max());
			for (size_t i = 0; i < rowcount; ++i) {
				video::SColor color(0xFFFFFFFF);
				if (parseColorString(content[i * colcount + jz], color, true, 0xff))
					builders[i].colors.emplace_back(color, span_end);
			}
		} else {
			s32 plus_width = 0;
			if (type == COLUMN_TYPE_TREE) {
				m_has_tree_column = true;
				plus_width = m_font ? (s32)m_font->getDimension(L"+").Width : 0;
			}
			for (size_t i = 0; i < rowcount; ++i) {
				RowBuilder &b = builders[i];
				s32 level = parseTableInt(content[i * colcount + jz]);
				if (level < 1)
					level = 0;
				if (type == COLUMN_TYPE_TREE)
					b.indent = level;
				Cell cell;
				cell.xmin = b.x + padding;
				// Deep levels of hostile tables must not overflow the pixels.
				cell.xpos = (s32)std::clamp<s64>((s64)cell.xmin + (s64)level * width, -(1 << 30), 1 << 30);
				cell.xmax = cell.xpos + (type == COLUMN_TYPE_TREE ? plus_width : 0);
				cell.content_type = type;
				cell.content_index = 0;
				cell.tooltip_index = tooltip_index;
				cell.reported_column = j + 1;
				if (!b.colors.empty()) {
					cell.color = b.colors.back().first;
					cell.color_defined = true;
				}
				b.x = cell.xmax;
				b.cells.push_back(cell);
			}
		}
	}

	m_rows.resize(rowcount);
	m_visible_rows.reserve(rowcount);
	for (size_t i = 0; i < rowcount; ++i) {
		m_rows[i].cells = std::move(builders[i].cells);
		m_rows[i].indent = builders[i].indent;
		m_rows[i].visible_index = (s32)i;
		m_visible_rows.push_back((s32)i);
	}
	builders.clear();

	if (m_has_tree_column) {
		std::set<s32> opened;
		for (size_t i = 0; i < rowcount; ++i) {
			Row &row = m_rows[i];
			const bool has_children = i + 1 < rowcount && m_rows[i + 1].indent > row.indent;
			if (!has_children) {
				for (Cell &cell : row.cells)
					if (cell.content_type == COLUMN_TYPE_TREE)
						cell.content_type = COLUMN_TYPE_INDENT;
			}
			if (row.indent < opendepth)
				opened.insert((s32)i);
		}
		setOpenedTrees(opened);
	}

	m_alloc_strings.clear();
	m_alloc_images.clear();
	updateScrollBar();
}

void GUITable::updateScrollBar()
{
	const s64 total = (s64)m_visible_rows.size() * m_rowheight;
	const s64 height = AbsoluteRect.getHeight();
	const s32 scrollmax = (s32)std::clamp<s64>(total - height, 0, std::numeric_limits<s32>::max());
	m_scrollbar->setVisible(scrollmax > 0);
	m_scrollbar->setMax(scrollmax);
	m_scrollbar->setSmallStep(m_rowheight);
	m_scrollbar->setLargeStep(2 * m_rowheight);
	m_scrollbar->setPageSize((s32)std::min<s64>(total, std::numeric_limits<s32>::max()));
}

std::wstring GUITable::getRowText(s32 row_index) const
{
	if (row_index < 0 || (size_t)row_index >= m_rows.size())
		return L"";
	for (const Cell &cell : m_rows[row_index].cells)
		if (cell.content_type == COLUMN_TYPE_TEXT)
			return m_strings[cell.content_index];
	return L"";
}

s32 GUITable::getSelected() const
{
	if (m_selected < 0)
		return 0;
	sanity_check(m_selected >= 0 && (size_t)m_selected < m_visible_rows.size());
	return m_visible_rows[m_selected] + 1;
}

void GUITable::setSelected(s32 index)
{
	const s32 old_selected = m_selected;
	m_selected = -1;
	m_sel_column = 0;
	m_sel_doubleclick = false;

	if (index < 1 || m_rows.empty())
		return;
	--index;
	if ((size_t)index >= m_rows.size())
		index = (s32)m_rows.size() - 1;

	const bool was_hidden = m_rows[index].visible_index < 0;
	if (was_hidden) {
		std::set<s32> opened;
		getOpenedTrees(opened);
		s32 indent = m_rows[index].indent;
		for (s32 i = index - 1; i >= 0 && indent > 0; --i) {
			if (m_rows[i].indent < indent) {
				opened.insert(i);
				indent = m_rows[i].indent;
			}
		}
		setOpenedTrees(opened);
	}
	m_selected = m_rows[index].visible_index;
	if (m_selected < 0)
		m_selected = -1;

	if (m_selected >= 0 && (m_selected != old_selected || was_hidden))
		autoScroll();
}

std::string GUITable::checkEvent()
{
	const s32 selected = getSelected();
	if (selected == 0)
		return "INV";
	std::string text = m_sel_doubleclick ? "DCL:" : "CHG:";
	m_sel_doubleclick = false;
	text += std::to_string(selected);
	if (!m_is_textlist)
		text += ":" + std::to_string(m_sel_column);
	return text;
}

void GUITable::getOpenedTrees(std::set<s32> &opened_trees) const
{
	opened_trees.clear();
	if (m_rows.empty())
		return;
	for (size_t i = 0; i + 1 < m_rows.size(); ++i)
		if (m_rows[i + 1].indent > m_rows[i].indent && m_rows[i + 1].visible_index != -2)
			opened_trees.insert((s32)i);
}

void GUITable::setOpenedTrees(const std::set<s32> &opened_trees)
{
	const s32 old_selected = m_selected >= 0 ? m_visible_rows[m_selected] : -1;

	m_visible_rows.clear();
	std::vector<s32> parents;
	std::vector<s32> closed_parents;

	for (size_t iz = 0; iz < m_rows.size(); ++iz) {
		const s32 i = (s32)iz;
		Row &row = m_rows[iz];
		while (!parents.empty() && m_rows[parents.back()].indent >= row.indent)
			parents.pop_back();
		while (!closed_parents.empty() && m_rows[closed_parents.back()].indent >= row.indent)
			closed_parents.pop_back();

		if (!closed_parents.empty()) {
			row.visible_index = closed_parents.back() == parents.back() ? -2 : -1;
		} else {
			row.visible_index = (s32)m_visible_rows.size();
			m_visible_rows.push_back(i);
		}

		if (iz + 1 < m_rows.size() && m_rows[iz + 1].indent > row.indent) {
			parents.push_back(i);
			const bool closed = opened_trees.count(i) == 0;
			if (closed)
				closed_parents.push_back(i);
			for (Cell &cell : row.cells)
				if (cell.content_type == COLUMN_TYPE_TREE)
					cell.content_index = closed ? 1 : 0;
		}
	}

	updateScrollBar();

	m_selected = old_selected >= 0 ? m_rows[old_selected].visible_index : -1;
	if (m_selected < 0)
		m_selected = -1;
}

GUITable::DynamicData GUITable::getDynamicData() const
{
	DynamicData dyndata;
	dyndata.selected = getSelected();
	dyndata.scrollpos = m_scrollbar->getPos();
	dyndata.keynav_time = m_keynav_time;
	dyndata.keynav_buffer = m_keynav_buffer;
	if (m_has_tree_column)
		getOpenedTrees(dyndata.opened_trees);
	return dyndata;
}

void GUITable::setDynamicData(const DynamicData &dyndata)
{
	if (m_has_tree_column)
		setOpenedTrees(dyndata.opened_trees);
	m_keynav_time = dyndata.keynav_time;
	m_keynav_buffer = dyndata.keynav_buffer;
	setSelected(dyndata.selected);
	m_sel_column = 0;
	m_sel_doubleclick = false;
	m_scrollbar->setPos(dyndata.scrollpos);
}

void GUITable::setOverrideFont(gui::IGUIFont *font)
{
	if (!font) {
		gui::IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
		font = skin ? skin->getFont() : nullptr;
	}
	if (font == m_font)
		return;
	if (m_font)
		m_font->drop();
	m_font = font;
	if (m_font) {
		m_font->grab();
		setRowHeightFromFont();
	}
	updateScrollBar();
}

gui::IGUIFont *GUITable::getOverrideFont() const
{
	return m_font;
}

void GUITable::scrollTo(s32 pos)
{
	m_scrollbar->setPos(pos);
}

void GUITable::autoScroll()
{
	if (m_selected < 0)
		return;
	const s32 pos = m_scrollbar->getPos();
	const s64 top = (s64)m_selected * m_rowheight;
	const s64 bottom_pos = top + m_rowheight - AbsoluteRect.getHeight();
	if (top < pos)
		scrollTo((s32)top);
	else if (bottom_pos > pos)
		scrollTo((s32)std::min<s64>(bottom_pos, std::numeric_limits<s32>::max()));
}

const GUITable::Row *GUITable::getRow(s32 visible_i) const
{
	if (visible_i < 0 || (size_t)visible_i >= m_visible_rows.size())
		return nullptr;
	return &m_rows[m_visible_rows[visible_i]];
}

void GUITable::toggleVisibleTree(s32 row_i, int direction, bool move_selection)
{
	if (row_i < 0 || (size_t)row_i >= m_visible_rows.size())
		return;
	const s32 all_i = m_visible_rows[row_i];
	const Row &row = m_rows[all_i];

	bool was_open = false;
	for (const Cell &cell : row.cells) {
		if (cell.content_type == COLUMN_TYPE_TREE) {
			was_open = cell.content_index == 0;
			break;
		}
	}

	const bool do_open = direction == 0 ? !was_open : direction > 0;
	if (do_open != was_open) {
		std::set<s32> opened;
		getOpenedTrees(opened);
		if (do_open)
			opened.insert(all_i);
		else
			opened.erase(all_i);
		setOpenedTrees(opened);
	}

	if (!move_selection)
		return;

	const Row &now = m_rows[all_i];
	const s32 row_vi = now.visible_index;
	s32 target = row_vi;
	if (was_open && direction > 0) {
		const Row *next = getRow(row_vi + 1);
		if (next && next->indent > now.indent)
			target = row_vi + 1;
	} else if (!was_open && direction < 0) {
		for (s32 k = row_vi - 1; k >= 0; --k) {
			if (getRow(k)->indent < now.indent) {
				target = k;
				break;
			}
		}
	}
	if (target >= 0 && target != m_selected) {
		m_selected = target;
		autoScroll();
		sendTableEvent(0, false);
	}
}

void GUITable::sendTableEvent(s32 column, bool doubleclick)
{
	m_sel_column = column;
	m_sel_doubleclick = doubleclick;
	if (Parent) {
		SEvent e(EET_GUI_EVENT);
		e.GUIEvent.Caller = this;
		e.GUIEvent.Element = nullptr;
		e.GUIEvent.EventType = k_table_changed_event;
		Parent->OnEvent(e);
	}
}

bool GUITable::doesRowStartWith(const Row &row, const std::wstring &str) const
{
	for (const Cell &cell : row.cells) {
		if (cell.content_type != COLUMN_TYPE_TEXT)
			continue;
		const std::wstring &text = m_strings[cell.content_index];
		if (text.size() < str.size())
			continue;
		bool match = true;
		for (size_t k = 0; k < str.size() && match; ++k)
			match = foldTableLetter(text[k]) == foldTableLetter(str[k]);
		if (match)
			return true;
	}
	return false;
}

s32 GUITable::getRowAt(s32 y, bool &really_hovering) const
{
	really_hovering = false;
	const s32 rowcount = (s32)m_visible_rows.size();
	if (rowcount == 0)
		return -1;
	const s64 rel = (s64)y - AbsoluteRect.UpperLeftCorner.Y - 1 + m_scrollbar->getPos();
	s64 row = rel / m_rowheight;
	if (rel < 0)
		return 0;
	if (row >= rowcount)
		return rowcount - 1;
	really_hovering = true;
	return (s32)row;
}

s32 GUITable::getCellAt(s32 x, s32 row_i) const
{
	const Row *row = getRow(row_i);
	if (!row)
		return -1;
	const s32 rel_x = x - AbsoluteRect.UpperLeftCorner.X - 1;
	// Cells lie left to right, so the first one ending at or after the
	// pointer is the only candidate.
	auto it = std::lower_bound(row->cells.begin(), row->cells.end(), rel_x,
			[](const Cell &cell, s32 px) { return cell.xmax < px; });
	if (it == row->cells.end() || it->xmin > rel_x)
		return -1;
	return (s32)(it - row->cells.begin());
}

u64 GUITable::currentTimeMs() const
{
	return porting::getTimeMs();
}

bool GUITable::OnEvent(const SEvent &event)
{
	if (!isEnabled())
		return Parent ? Parent->OnEvent(event) : false;

	if (event.EventType == EET_KEY_INPUT_EVENT) {
		const SEvent::SKeyInput &key = event.KeyInput;
		if (key.PressedDown) {
			s32 offset = 0;
			switch (key.Key) {
			case KEY_TAB:
			case KEY_ESCAPE:
			case KEY_SPACE:
				return Parent ? Parent->OnEvent(event) : false;
			case KEY_UP:
				offset = -1;
				break;
			case KEY_DOWN:
				offset = 1;
				break;
			case KEY_PRIOR:
				offset = -std::max<s32>(1, AbsoluteRect.getHeight() / m_rowheight);
				break;
			case KEY_NEXT:
				offset = std::max<s32>(1, AbsoluteRect.getHeight() / m_rowheight);
				break;
			case KEY_HOME:
				offset = -(s32)m_visible_rows.size();
				break;
			case KEY_END:
				offset = (s32)m_visible_rows.size();
				break;
			case KEY_LEFT:
			case KEY_RIGHT:
				if (m_selected >= 0)
					toggleVisibleTree(m_selected, key.Key == KEY_LEFT ? -1 : 1, true);
				return true;
			default:
				break;
			}
			if (offset != 0) {
				if (m_visible_rows.empty())
					return true;
				const s32 old = m_selected;
				const s64 wanted = (s64)m_selected + offset;
				m_selected = (s32)std::clamp<s64>(wanted, 0, (s64)m_visible_rows.size() - 1);
				autoScroll();
				if (m_selected != old)
					sendTableEvent(0, false);
				return true;
			}
			if (key.Char == 0)
				return Parent ? Parent->OnEvent(event) : false;

			// Typed search.
			const u64 now = currentTimeMs();
			if (now - m_keynav_time >= k_table_keynav_window_ms)
				m_keynav_buffer.clear();
			m_keynav_time = now;
			if (!(m_keynav_buffer.size() == 1 && m_keynav_buffer[0] == key.Char))
				m_keynav_buffer += key.Char;

			const s32 count = (s32)m_visible_rows.size();
			const s32 start = std::max<s32>(m_selected, 0);
			const s32 old = m_selected;
			for (s32 step = 1; step < count; ++step) {
				const s32 vi = (start + step) % count;
				if (doesRowStartWith(*getRow(vi), m_keynav_buffer)) {
					m_selected = vi;
					autoScroll();
					if (m_selected != old)
						sendTableEvent(0, false);
					break;
				}
			}
			return true;
		}
		if (key.Key == KEY_RETURN || key.Key == KEY_SPACE) {
			sendTableEvent(0, true);
			return true;
		}
		return Parent ? Parent->OnEvent(event) : false;
	}

	if (event.EventType == EET_MOUSE_INPUT_EVENT) {
		const SEvent::SMouseInput &mouse = event.MouseInput;
		if (mouse.EventKind == EMIE_MOUSE_WHEEL) {
			const s32 step = (mouse.Wheel < 0 ? 3 : -3) * m_rowheight / 2;
			m_scrollbar->setPosInterpolated(m_scrollbar->getTargetPos() + step);
			return true;
		}

		bool really_hovering = false;
		const s32 row_i = getRowAt(mouse.Y, really_hovering);
		const s32 cell_j = really_hovering ? getCellAt(mouse.X, row_i) : -1;
		const Cell *cell = cell_j >= 0 ? &getRow(row_i)->cells[cell_j] : nullptr;
		setToolTipText(cell ? m_strings[cell->tooltip_index].c_str() : L"");

		if (!mouse.isLeftPressed() && mouse.EventKind != EMIE_LMOUSE_DOUBLE_CLICK &&
				mouse.EventKind != EMIE_LMOUSE_TRIPLE_CLICK && mouse.EventKind != EMIE_LMOUSE_PRESSED_DOWN)
			return true;
		if (!isPointInside(core::vector2d<s32>(mouse.X, mouse.Y)) && mouse.EventKind != EMIE_MOUSE_MOVED)
			return true;
		if (row_i < 0)
			return true;

		const bool doubleclick = mouse.EventKind == EMIE_LMOUSE_DOUBLE_CLICK;
		s32 sel_column = 0;
		if (cell && (mouse.EventKind == EMIE_LMOUSE_PRESSED_DOWN || doubleclick ||
					mouse.EventKind == EMIE_LMOUSE_TRIPLE_CLICK)) {
			if (cell->content_type == COLUMN_TYPE_TREE) {
				if (mouse.EventKind == EMIE_LMOUSE_PRESSED_DOWN)
					toggleVisibleTree(row_i, 0, false);
				return true;
			}
			sel_column = cell->reported_column;
		}

		const s32 old = m_selected;
		m_selected = row_i;
		autoScroll();
		if (m_selected == old && sel_column <= 0 && !doubleclick)
			return true;
		sendTableEvent(sel_column, doubleclick);
		if (doubleclick && m_has_tree_column)
			toggleVisibleTree(m_selected, 0, false);
		return true;
	}

	if (event.EventType == EET_GUI_EVENT && event.GUIEvent.EventType == gui::EGET_SCROLL_BAR_CHANGED &&
			event.GUIEvent.Caller == m_scrollbar)
		return true;

	return Parent ? Parent->OnEvent(event) : false;
}

void GUITable::updateAbsolutePosition()
{
	gui::IGUIElement::updateAbsolutePosition();
	if (m_scrollbar)
		updateScrollBar();
}

void GUITable::draw()
{
	if (!IsVisible)
		return;
	gui::IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	video::IVideoDriver *driver = Environment ? Environment->getVideoDriver() : nullptr;
	if (!skin || !driver)
		return;

	if (m_border)
		skin->draw3DSunkenPane(this, m_background, true, m_background.getAlpha() > 0, AbsoluteRect,
				&AbsoluteClippingRect);
	else if (m_background.getAlpha() > 0)
		skin->draw2DRectangle(this, m_background, AbsoluteRect, &AbsoluteClippingRect);

	core::rect<s32> client_clip(AbsoluteRect.UpperLeftCorner.X + 1, AbsoluteRect.UpperLeftCorner.Y + 1,
			AbsoluteRect.LowerRightCorner.X - 1, AbsoluteRect.LowerRightCorner.Y - 1);
	const bool bar_shown = m_scrollbar->isVisible();
	if (bar_shown)
		client_clip.LowerRightCorner.X = m_scrollbar->getAbsolutePosition().UpperLeftCorner.X;
	client_clip = gui::clippedTo(client_clip, AbsoluteClippingRect);

	core::rect<s32> row_rect(AbsoluteRect);
	if (bar_shown)
		row_rect.LowerRightCorner.X -= skin->getSize(gui::EGDS_SCROLLBAR_SIZE);

	const s32 scrollpos = m_scrollbar->getPos();
	const s32 height = AbsoluteRect.getHeight();
	const s32 first = std::max<s32>(0, scrollpos / m_rowheight);
	const s32 last = std::min<s32>((s32)m_visible_rows.size(),
			(s32)(((s64)scrollpos + height - 1) / m_rowheight + 1));

	row_rect.UpperLeftCorner.Y = AbsoluteRect.UpperLeftCorner.Y + first * m_rowheight - scrollpos;
	row_rect.LowerRightCorner.Y = row_rect.UpperLeftCorner.Y + m_rowheight;

	for (s32 vi = first; vi < last; ++vi) {
		const Row &row = m_rows[m_visible_rows[vi]];
		video::SColor row_color = m_color;
		if (vi == m_selected) {
			skin->draw2DRectangle(this, m_highlight, row_rect, &client_clip);
			row_color = m_highlight_text;
		}
		const s32 left = row_rect.UpperLeftCorner.X;
		for (const Cell &cell : row.cells) {
			if (cell.content_type == COLUMN_TYPE_TEXT || cell.content_type == COLUMN_TYPE_TREE) {
				if (!m_font)
					continue;
				const wchar_t *text = cell.content_type == COLUMN_TYPE_TEXT
						? m_strings[cell.content_index].c_str()
						: (cell.content_index == 1 ? L"+" : L"-");
				core::rect<s32> text_rect(left + cell.xpos, row_rect.UpperLeftCorner.Y, left + cell.xmax,
						row_rect.LowerRightCorner.Y);
				m_font->draw(text, text_rect, cell.color_defined ? cell.color : row_color, false, true,
						&client_clip);
			} else if (cell.content_type == COLUMN_TYPE_IMAGE) {
				if (cell.content_index < 0)
					continue;
				video::ITexture *image = m_images[cell.content_index];
				if (!image)
					continue;
				const auto size = image->getOriginalSize();
				const s32 w = (s32)std::floor(size.Width * cell.image_scale);
				const s32 h = (s32)std::floor(size.Height * cell.image_scale);
				core::vector2d<s32> pos(left + cell.xpos, row_rect.UpperLeftCorner.Y);
				if (h < m_rowheight)
					pos.Y += (m_rowheight - h) / 2;
				driver->draw2DImage(image, core::rect<s32>(pos, core::dimension2d<s32>(w, h)),
						core::rect<s32>(0, 0, size.Width, size.Height), &client_clip, nullptr, true);
			}
		}
		row_rect.UpperLeftCorner.Y += m_rowheight;
		row_rect.LowerRightCorner.Y += m_rowheight;
	}

	gui::IGUIElement::draw();
}
