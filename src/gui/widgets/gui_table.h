// The element behind form tables and text lists: typed columns (text,
// images, colours, indents, trees), selection by mouse, keys and typed
// search, and the state a form keeps when it is rebuilt.
#pragma once

#include <set>
#include <map>
#include <string>
#include <vector>

#include "base/system/types.h"
#include "engine/gui/IGUIElement.h"
#include "engine/video/SColor.h"

namespace engine::gui
{
class IGUIFont;
}
namespace engine::video
{
class ITexture;
}
class ISimpleTextureSource;
class GUIScrollBar;

class GUITable : public gui::IGUIElement
{
public:
	// Sent to the parent whenever the selection changes or is confirmed.
	static constexpr gui::EGUI_EVENT_TYPE k_table_changed_event = static_cast<gui::EGUI_EVENT_TYPE>(19);

	struct Option
	{
		std::string name;
		std::string value;
		Option(const std::string &name_, const std::string &value_) : name(name_), value(value_) {}
	};
	using TableOptions = std::vector<Option>;

	struct TableColumn
	{
		std::string type;
		std::vector<Option> options;
	};
	using TableColumns = std::vector<TableColumn>;

	struct DynamicData
	{
		s32 selected = 0;
		s32 scrollpos = 0;
		u64 keynav_time = 0;
		std::wstring keynav_buffer;
		std::set<s32> opened_trees;
	};

	enum ColumnType : s32
	{
		COLUMN_TYPE_TEXT = 0,
		COLUMN_TYPE_IMAGE = 1,
		COLUMN_TYPE_COLOR = 2,
		COLUMN_TYPE_INDENT = 3,
		COLUMN_TYPE_TREE = 4,
	};

	struct Cell
	{
		s32 xmin = 0;
		s32 xmax = 0;
		s32 xpos = 0;
		ColumnType content_type = COLUMN_TYPE_TEXT;
		s32 content_index = 0;
		s32 tooltip_index = 0;
		video::SColor color;
		bool color_defined = false;
		s32 reported_column = 0;
		f32 image_scale = 1.0f;
	};

	struct Row
	{
		std::vector<Cell> cells;
		s32 indent = 0;
		// -1: hidden below a closed ancestor; -2: its own parent is closed.
		s32 visible_index = 0;
	};

	GUITable(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id, core::rect<s32> rectangle,
			ISimpleTextureSource *tsrc);
	~GUITable() override;

	// "name=value" split at the first "="; without one, all is the name.
	static Option splitOption(const std::string &str);

	// Items starting with "#RRGGBB" are drawn in that colour; "##" escapes.
	void setTextList(const std::vector<std::string> &content, bool transparent);
	// content holds the cells row by row; it is padded to whole rows.
	void setTable(const TableOptions &options, const TableColumns &columns, std::vector<std::string> &content);
	void clear();

	// 1-based index into all rows; 0 when nothing is selected.
	s32 getSelected() const;
	void setSelected(s32 index);
	// "CHG:row[:column]", "DCL:row[:column]" or "INV".
	std::string checkEvent();

	void getOpenedTrees(std::set<s32> &opened_trees) const;
	void setOpenedTrees(const std::set<s32> &opened_trees);

	DynamicData getDynamicData() const;
	void setDynamicData(const DynamicData &dyndata);

	virtual void setOverrideFont(gui::IGUIFont *font = nullptr);
	virtual gui::IGUIFont *getOverrideFont() const;

	void autoScroll();
	// direction < 0 closes, 0 toggles, > 0 opens.
	void toggleVisibleTree(s32 row_i, int direction, bool move_selection);

	void draw() override;
	bool OnEvent(const SEvent &event) override;
	void updateAbsolutePosition() override;

	// Read access for forms and tests.
	const std::vector<Row> &getRows() const { return m_rows; }
	const std::vector<s32> &getVisibleRows() const { return m_visible_rows; }
	const std::wstring &getString(s32 index) const { return m_strings[index]; }
	video::ITexture *getImage(s32 index) const { return m_images[index]; }
	// The text of the first text cell of a row, or empty.
	std::wstring getRowText(s32 row_index) const;
	s32 getRowHeight() const { return m_rowheight; }
	GUIScrollBar *getScrollBar() const { return m_scrollbar; }
	video::SColor getTextColor() const { return m_color; }
	video::SColor getBackgroundColor() const { return m_background; }
	video::SColor getHighlightColor() const { return m_highlight; }
	video::SColor getHighlightTextColor() const { return m_highlight_text; }
	bool hasBorder() const { return m_border; }
	bool hasTreeColumn() const { return m_has_tree_column; }

protected:
	// Milliseconds of the monotonic clock, for the typed-search window.
	virtual u64 currentTimeMs() const;

private:
	s32 allocString(const std::string &text);
	s32 allocImage(const std::string &name);
	void updateScrollBar();
	void sendTableEvent(s32 column, bool doubleclick);
	const Row *getRow(s32 visible_i) const;
	bool doesRowStartWith(const Row &row, const std::wstring &str) const;
	s32 getRowAt(s32 y, bool &really_hovering) const;
	s32 getCellAt(s32 x, s32 row_i) const;
	void setRowHeightFromFont();
	void scrollTo(s32 pos);

	ISimpleTextureSource *m_tsrc;
	std::vector<Row> m_rows;
	std::vector<s32> m_visible_rows;
	bool m_is_textlist = false;
	bool m_has_tree_column = false;
	s32 m_selected = -1;
	s32 m_sel_column = 0;
	bool m_sel_doubleclick = false;
	u64 m_keynav_time = 0;
	std::wstring m_keynav_buffer;
	bool m_border = true;
	video::SColor m_color{0xFFFFFFFF};
	video::SColor m_background{0xFF000000};
	video::SColor m_highlight{0xFF466432};
	video::SColor m_highlight_text{0xFFFFFFFF};
	s32 m_rowheight = 1;
	gui::IGUIFont *m_font = nullptr;
	GUIScrollBar *m_scrollbar = nullptr;
	std::vector<std::wstring> m_strings;
	std::vector<video::ITexture *> m_images;
	std::map<std::string, s32> m_alloc_strings;
	std::map<std::string, s32> m_alloc_images;
};
