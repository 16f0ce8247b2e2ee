// The window that shows a form: a flat text of elements ("size[8,4]",
// "label[0,0;Hello]", ...) that it turns into GUI elements whenever the
// text or the screen size changes. Servers, client mods, node forms, the
// pause menu and the main menu's pages all come through here.
//
// The text is cut into elements at unescaped ']', each element into its
// name and parameters at the first '[', and the parameters at unescaped
// ';'. A small header at the start (size, position, anchor, padding,
// no_prepend, real_coordinates) places the window; every other element goes
// through one table from name to parser. Main thread only.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/system/types.h"
#include "base/text/string.h"
#include "engine/gui/ICursorControl.h"
#include "engine/video/SColor.h"
#include "gui/fonts/font_engine.h"
#include "gui/formspec/form_callbacks.h"
#include "gui/widgets/gui_inventory_list.h"
#include "gui/widgets/gui_table.h"
#include "gui/widgets/inventory_list_menu.h"
#include "gui/widgets/modal_menu.h"
#include "gui/widgets/style_spec.h"
#include "world/items/inventory.h"

class EnrichedString;

namespace engine::gui
{
class IGUICheckBox;
class IGUIFont;
class IGUIStaticText;
} // namespace engine::gui

class Client;
class IItemMeshClient;
class InventoryManager;
class ISimpleTextureSource;
class ISoundManager;
class GUIScrollBar;
class GUIScrollContainer;
class GUIHyperText;
class IItemMeshClient;

enum class FormspecFieldKind : s32
{
	Button = 0,
	Table = 1,
	TabHeader = 2,
	CheckBox = 3,
	DropDown = 4,
	ScrollBar = 5,
	Box = 6,
	ItemImage = 7,
	HyperText = 8,
	AnimatedImage = 9,
	Unknown = 10,
};

// How a submission ends: stays open, accepts and closes, cancels (only the
// "quit" marker goes), or asks a form that may not close to close.
enum FormspecQuitMode
{
	quit_mode_no,
	quit_mode_accept,
	quit_mode_cancel,
	quit_mode_try,
};

class GUIFormSpecMenu : public GUIModalMenu, public IInventoryListMenu
{
public:
	// One named element of the form: what a submission reports for it and
	// how the legacy order places it.
	struct FieldSpec
	{
		FieldSpec() = default;
		// The default text is translated with the client's translations and
		// stripped of colour and translation escapes.
		FieldSpec(const std::string &name, const std::wstring &label, const std::wstring &default_text, s32 id,
				s32 priority = 0, gui::ECURSOR_ICON cursor_icon = gui::ECI_NORMAL);

		std::string name;
		std::wstring label;
		std::wstring default_text;
		std::string url;
		s32 id = -1;
		bool send = false;
		FormspecFieldKind kind = FormspecFieldKind::Unknown;
		bool is_exit = false;
		// Lower is drawn first (underneath) in a legacy form.
		s32 priority = 0;
		gui::ECURSOR_ICON cursor_icon = gui::ECI_NORMAL;
		std::string sound;
		f32 scroll_position = 0.0f;
	};

	struct TooltipSpec
	{
		std::wstring tooltip;
		video::SColor bgcolor;
		video::SColor color;
	};

	// What one rebuild knows while it parses; gone when it ends.
	struct parserData
	{
		parserData() = default;
		parserData(const parserData &) = delete;
		parserData &operator=(const parserData &) = delete;
		~parserData();

		bool explicit_size = false;
		bool real_coordinates = false;
		u8 simple_field_count = 0;
		v2f size_units{0.0f, 0.0f};
		v2s32 form_size_px{100, 100};
		v2f form_position{0.5f, 0.5f};
		v2f form_anchor{0.5f, 0.5f};
		v2f form_padding{0.05f, 0.05f};
		core::rect<s32> form_rect{0, 0, 0, 0};
		v2s32 origin_px{0, 0};
		v2u32 screen_size{0, 0};
		GUITable::TableOptions table_options;
		GUITable::TableColumns table_columns;
		gui::IGUIElement *current_parent = nullptr;
		// Held: released when the rebuild ends.
		gui::IGUIElement *background_parent = nullptr;
		bool slot_border_enabled = false;
		video::SColor slot_border_color{200, 0, 0, 0};
		video::SColor slot_bg_color{255, 128, 128, 128};
		video::SColor slot_bg_hover_color{255, 192, 192, 192};
		// Held: released when the rebuild ends.
		video::ITexture *slot_bg_image = nullptr;
		video::ITexture *slot_bg_hover_image = nullptr;
		struct ScrollbarOptions
		{
			s32 max = 1000;
			s32 min = 0;
			s32 small_step = 10;
			s32 large_step = 100;
			s32 thumb_size = 1;
			// 0 hidden, 1 shown, 2 the bar's default.
			s32 arrows = 2;
		} scrollbar_options;
		std::unordered_map<std::string, GUITable::DynamicData> table_states;
		std::string element_type;
	};

	using ElementParser = void (GUIFormSpecMenu::*)(parserData *data, const std::string &element);

	// remap_dbl_click: a quick click outside the window counts as Escape.
	GUIFormSpecMenu(gui::IGUIElement *parent, s32 id, IMenuManager *menumgr, Client *client,
			gui::IGUIEnvironment *guienv, ISimpleTextureSource *tsrc, ISoundManager *sound_manager,
			IFormSource *fs_src, TextDest *txt_dst, const std::string &formspec_prepend,
			bool remap_dbl_click = true);
	~GUIFormSpecMenu() override;

	// Shows a form in cur_formspec: an open window takes the new source,
	// destination and prepend (the old source and destination are deleted;
	// the next draw rebuilds), a closed one is dropped and a new one made
	// under the game's GUI root. Takes ownership of fs_src and txt_dest.
	static void create(GUIFormSpecMenu *&cur_formspec, Client *client, gui::IGUIEnvironment *guienv,
			IFormSource *fs_src, TextDest *txt_dest, const std::string &formspec_prepend,
			ISoundManager *sound_manager);

	void regenerateGui(v2u32 screensize) override;
	void drawMenu() override;
	bool preprocessEvent(const SEvent &event) override;
	bool OnEvent(const SEvent &event) override;
	// A click outside is no Escape while an item is held.
	bool remapClickOutside(const SEvent &event) override;
	// Builds the field map for the mode and hands it to the destination.
	void acceptInput(FormspecQuitMode quitmode = quit_mode_no);
	// Accepts and closes where closing is allowed; otherwise only asks.
	void trySubmitClose();
	bool pausesGame() override { return m_pause_game; }
	std::wstring getLabelByID(s32 id) override;
	std::string getNameByID(s32 id) override;

	// The first table or text list of that name; null when none.
	GUITable *getTable(const std::string &tablename);
	void removeAll();

	void setFormspecPrepend(const std::string &prepend) { m_formspec_prepend = prepend; }
	void setFormSpec(const std::string &formspec_string) { m_formspec_string = formspec_string; }
	const std::string &getFormspecString() const { return m_formspec_string; }
	// The element focused when the form is next built, whatever form was
	// shown before (the pause menu starts on Continue).
	void setFocus(const std::string &elementname)
	{
		m_focused_element = elementname;
		m_focus_requested = true;
	}
	const std::optional<std::string> &getFocusedElementName() const { return m_focused_element; }
	void setPausesGame(bool pause) { m_pause_game = pause; }
	// The element outlines and names the debug key shows.
	void setDebugView(bool on) { m_show_debug = on; }
	bool debugView() const { return m_show_debug; }
	// Rebuilds now for the last screen size: a reused window shows new text
	// at once (one never drawn waits for its first draw).
	void regenerateNow() { regenerateGui(m_screensize_old); }
	void defaultAllowClose(bool value) { m_default_allowclose = value; }
	IFormSource *getFormSource() const { return m_form_src; }
	TextDest *getTextDest() const { return m_text_dst; }
	u16 getFormspecVersion() const { return m_formspec_version; }
	v2s32 getImgsize() const { return m_imgsize; }
	v2f getSpacing() const { return m_spacing; }
	v2s32 getPadding() const { return m_padding; }
	v2s32 getOffset() const { return m_offset; }
	s32 getButtonHeight() const { return m_btn_height; }
	bool isFixedSize() const { return m_fixed_size; }

	// The image size a screen prefers: a fifteenth of its shorter side, or
	// more on a dense display; both scaled by gui_scaling.
	static double getImgsize(v2u32 avail_screensize, double screen_dpi, double gui_scaling);

	// Cuts a form into its elements; exposed for the benchmark and tools.
	// What follows the last ']' is an element only when it holds more than
	// blanks: "a[]b[]" has two elements, not three.
	static std::vector<std::string> splitElements(std::string_view formspec)
	{
		std::vector<std::string> elements = split(formspec, ']', '\\');
		if (!elements.empty() && trim(elements.back()).empty())
			elements.pop_back();
		return elements;
	}

	// The names the element table knows.
	static std::vector<std::string> elementNames();

protected:
	// One element: a version change, a table parser, or an info line for a
	// name nobody knows. An exception out of a parser skips that element
	// with one error line; the rebuild goes on.
	void parseElement(parserData *data, const std::string &element);
	bool parseVersionDirect(const std::string &data);
	// Splits the parameters at ';' into parts and checks their count;
	// false after one error line when it is wrong.
	bool precheckElement(const std::string &name, const std::string &element, size_t min, size_t max,
			std::vector<std::string> &parts);

	v2s32 getElementBasePos(const std::vector<std::string> *v_pos);
	v2s32 getRealCoordinateBasePos(const std::vector<std::string> &v_pos);
	v2s32 getRealCoordinateGeometry(const std::vector<std::string> &v_geom);

	void legacySortElements(std::list<gui::IGUIElement *>::iterator from);

	// "style" (by element name) and "style_type" (by element type): a list
	// of selectors, each "name" or "name:state+state", and properties.
	void parseStyle(parserData *data, const std::string &element);
	// The styles of the eight states, merged from the "*" type styles, the
	// "*" name styles, the parent type's, the type's and the name's, each
	// later one overriding.
	StyleSpec::StateStyles getStyleForElement(const std::string &type, const std::string &name = "",
			const std::string &parent_type = "");
	StyleSpec getDefaultStyleForElement(const std::string &type, const std::string &name = "",
			const std::string &parent_type = "");

	void parseLabel(parserData *data, const std::string &element);
	void parseVertLabel(parserData *data, const std::string &element);
	void parseTooltip(parserData *data, const std::string &element);
	void parseSetFocus(parserData *data, const std::string &element);
	void parseAllowClose(parserData *data, const std::string &element);
	void parseRealCoordinates(parserData *data, const std::string &element);
	// A borderless static text in the style's colour, font and no-clip
	// flag; the parent (the GUI root when null) holds it.
	gui::IGUIElement *addLabel(const EnrichedString &text, const core::rect<s32> &rect, gui::IGUIElement *parent,
			const StyleSpec &style, bool word_wrap, s32 id);

	// button, button_exit, button_url, button_url_exit and button_key.
	void parseButton(parserData *data, const std::string &element);

	// field and textarea, simple and positioned.
	void parseField(parserData *data, const std::string &element);
	void parsePwdField(parserData *data, const std::string &element);
	// The edit box (or, for a nameless single-line field, the static text)
	// and the label above it; sets spec.send, and rect becomes the label's
	// rectangle when there is one.
	void createTextField(parserData *data, FieldSpec &spec, core::rect<s32> &rect, bool is_multiline);
	void parseFieldEnterAfterEdit(parserData *data, const std::string &element);
	void parseFieldCloseOnEnter(parserData *data, const std::string &element);
	// What the player typed into a field of the previous build, when this
	// build keeps it (see regenerateGui); the default text otherwise.
	std::wstring keptFieldText(const FieldSpec &spec) const;

	// Check boxes, drop-downs and tab headers.
	void parseCheckbox(parserData *data, const std::string &element);
	void parseDropDown(parserData *data, const std::string &element);
	void parseTabHeader(parserData *data, const std::string &element);
	// Containers, scroll containers and scroll bars. The binding of scroll
	// containers to their bars runs once every element is parsed, so a bar
	// may stand after its container.
	void parseContainer(parserData *data, const std::string &element);
	void parseContainerEnd(parserData *data, const std::string &element);
	void parseScrollContainer(parserData *data, const std::string &element);
	void parseScrollContainerEnd(parserData *data, const std::string &element);
	void parseScrollBar(parserData *data, const std::string &element);
	void parseScrollBarOptions(parserData *data, const std::string &element);
	void bindScrollContainers();
	// length x (max - min + 1) / thumb size without overflow: the range is
	// at least 1 and the result held inside an int.
	static s32 scrollBarPageSize(s32 length, s32 max, s32 min, s32 thumb_size);
	// Scroll containers opened beyond the nesting limit during this
	// rebuild and not yet ended: they act as plain containers.
	size_t m_refused_scroll_containers = 0;

	// The field spec whose id is that of the element; null when none.
	const FieldSpec *getSpecByID(s32 id) const;

	// Pictures, tables and rich text: image, animated_image, item_image,
	// background(9), box, bgcolor, model; tableoptions, tablecolumns, table,
	// textlist; hypertext and hypertip.
public:
	// A tip in the hypertext markup, shown while the pointer rests on a
	// named field (element_name set) or inside an area (element_name empty).
	struct HyperTipSpec
	{
		std::string name;
		std::string element_name;
		// As written, after the form source resolved it.
		std::string text;
		core::rect<s32> rect{0, 0, 0, 0};
		v2s32 static_pos{0, 0};
		s32 width = 0;
		// No fixed position: the tip follows the pointer.
		bool floating = true;
		bool created = false;
	};
	// Places the tip inside the screen (left of a finger on the right half
	// of a touch screen), shows it and brings it to the front.
	void showHyperTip(GUIHyperText *element, const HyperTipSpec &spec);
	// The tip named after a field whose hover lasted: made the first time,
	// shown the times after.
	void showNamedHyperTip(const FieldSpec &field, s32 id);
	// Whether the last pointer input was a touch; the event handling keeps it.
	void setLastPointerTouch(bool touch) { m_last_pointer_touch = touch; }

protected:
	// One, two or four integers; any other count warns and leaves out as it is.
	static void parseMiddleRect(const std::string &value, core::rect<s32> &out);
	void parseImage(parserData *data, const std::string &element);
	// An image element whose texture (id) waits: it is shown when made.
	void noteWaitingImage(gui::IGUIElement *element, const std::string &name, u32 texture_id, bool animated,
			bool sized_by_texture);
	// Gives the waiting images whose textures were made since their
	// textures (each frame, before drawing).
	void showMadeImages();
	void parseAnimatedImage(parserData *data, const std::string &element);
	void parseItemImage(parserData *data, const std::string &element);
	void parseBackground(parserData *data, const std::string &element);
	void parseBox(parserData *data, const std::string &element);
	void parseBackgroundColor(parserData *data, const std::string &element);
	void parseModel(parserData *data, const std::string &element);
	void parseTableOptions(parserData *data, const std::string &element);
	void parseTableColumns(parserData *data, const std::string &element);
	void parseTable(parserData *data, const std::string &element);
	void parseTextList(parserData *data, const std::string &element);
	// Table and text list alike; null after an error line.
	GUITable *createTableElement(parserData *data, const std::string &type, const std::vector<std::string> &parts,
			FieldSpec &spec, std::vector<std::string> &cells);
	void parseHyperText(parserData *data, const std::string &element);
	void parseHyperTip(parserData *data, const std::string &element);
	// Resolved by the form source, unescaped, wide and translated.
	std::wstring prepareHyperText(const std::string &text);

	std::vector<std::pair<GUIHyperText *, HyperTipSpec>> m_hypertip_elements;
	std::map<std::string, HyperTipSpec> m_hypertips;
	// The last pointer press came from touch; placing tooltips and tips
	// reads it.
	bool m_last_pointer_touch = false;

	// Inventory lists, the held stack and the pointer gestures on them.
public:
	// One entry of the ring that Shift+click moves stacks along.
	struct ListRingSpec
	{
		InventoryLocation inventoryloc;
		std::string listname;
	};
	// The slot under an absolute point; the invalid reference (index -1)
	// outside every slot.
	GUIInventoryList::ItemSpec getItemAtPos(v2s32 p) const;
	// The ring entry after the one of that list; -1 with no such entry or
	// fewer than two.
	s16 getNextInventoryRing(const InventoryLocation &inventoryloc, const std::string &listname);
	// Releases a held slot that is gone or empty, and picks up a crafting
	// result when nothing is held.
	void updateSelectedItem();
	// The held slot's stack, or an empty one after releasing a held slot
	// that is gone.
	ItemStack verifySelectedItem();
	// The location meant by "current_name" and "context" in list elements.
	void setCurrentInventoryLocation(const InventoryLocation &loc) { m_current_inventory_location = loc; }
	const InventoryLocation &getCurrentInventoryLocation() const { return m_current_inventory_location; }
	// Ends a spread in progress and the menu with it: a menu closed in the
	// middle of one must not leave the client showing its preview.
	void quitMenu() override;

	IItemMeshClient *getItemClient() override { return itemMeshClient(); }
	const SelectedItem *getSelectedItem() const override { return m_selected_item.get(); }
	u16 getSelectedAmount() const override { return m_selected_amount; }
	bool doTooltipAppendItemname() const override { return m_tooltip_append_itemname; }
	void addHoveredItemTooltip(const std::string &text) override { m_tooltips_to_show.push_back(text); }
	bool isTouchPointer() const override { return m_last_pointer_touch; }

protected:
	void parseList(parserData *data, const std::string &element);
	void parseListRing(parserData *data, const std::string &element);
	void parseListColors(parserData *data, const std::string &element);
	void parseListImages(parserData *data, const std::string &element);
	// "current_name" and "context" or a location's text form; false after
	// the reader's error line for a text it does not know.
	bool readListLocation(const std::string &text, InventoryLocation &out);
	// Where the released or lost held slot leaves the selection.
	void releaseSelectedItem();
	// Starts or ends a left-button spread, with the client's restoring of
	// the server's inventory held off meanwhile.
	void setLeftDragging(bool on);
	// Moves the preview of a spread into the lists: the held amount shared
	// out over the slots reached so far.
	void previewSpread();

	std::vector<GUIInventoryList *> m_inventorylists;
	std::vector<ListRingSpec> m_inventory_rings;
	InventoryLocation m_current_inventory_location;
	std::unique_ptr<GUIInventoryList::ItemSpec> m_selected_item;
	u16 m_selected_amount = 0;
	bool m_selected_dragging = false;
	ItemStack m_selected_swap;
	bool m_shift_move_after_craft = false;
	bool m_left_dragging = false;
	u16 m_left_drag_amount = 0;
	ItemStack m_left_drag_stack;
	std::vector<std::pair<GUIInventoryList::ItemSpec, ItemStack>> m_left_drag_stacks;

protected:
	// Picture buttons, field submission, events and drawing.
	void parseImageButton(parserData *data, const std::string &element);
	void parseItemImageButton(parserData *data, const std::string &element);
	bool pictureButtonRect(const parserData *data, const char *word, const std::vector<std::string> &parts,
			core::rect<s32> &rect);
	// What item images, item buttons and hypertext items draw with: made
	// from the client on first use; none in the main menu.
	IItemMeshClient *itemMeshClient();
	std::unique_ptr<IItemMeshClient> m_item_mesh_client;
	// The value a submission reports for a field; none when its element
	// is missing or of another kind.
	std::optional<std::string> fieldValue(const FieldSpec &spec);
	// A button, check box, key button or hypertext reported a click:
	// sound, URL, one submission. True when it closed the menu.
	bool activateField(FieldSpec &spec);
	void closeWithCancel();
	// Whether the key event is bound to the key setting; false where keys
	// cannot be identified (no device).
	static bool keyBoundTo(const SEvent &event, const char *setting);
	// The hand-off to the inventory pointer handling: the slot index under
	// a point (-1 for none), a pointer event turned into inventory actions
	// (true when items were dropped), and whether a stack is held.
	virtual s32 slotIndexAt(v2s32 pos);
	virtual bool handleInventoryPointer(const SEvent &event);
	virtual bool holdsItem() const;
	// The engine clock in milliseconds, never the wall clock, so a paused
	// or test clock steers tooltip delays.
	u64 clockMs() const;
	void showTooltip(const std::wstring &text, const video::SColor &color, const video::SColor &bgcolor);
	// Where a tooltip of that size goes for the pointer: beside it, kept
	// off the right and bottom edges; touch puts it to the side.
	static core::rect<s32> tooltipRect(v2s32 pointer, v2s32 size, s32 btn_height, bool touch, v2u32 screen);
	// The held item's rectangle: centred on the pointer, pushed inside the
	// viewport where it fits.
	static core::rect<s32> heldItemRect(v2s32 pointer, v2s32 slot_size, const core::rect<s32> &viewport);
	// The held stack under the pointer, above everything.
	virtual void drawSelectedItem();
	void scrollFocusedIntoView();

	bool m_pause_game = false;
	std::unordered_map<std::string, std::vector<StyleSpec>> m_styles_by_type;
	std::unordered_map<std::string, std::vector<StyleSpec>> m_styles_by_name;
	std::unordered_set<std::string> m_property_warned;

	v2s32 m_padding{0, 0};
	v2f m_spacing{0.0f, 0.0f};
	v2s32 m_imgsize{0, 0};
	v2s32 m_offset{0, 0};
	v2f m_pos_offset{0.0f, 0.0f};
	std::vector<v2f> m_container_stack;

	InventoryManager *m_invmgr;
	ISimpleTextureSource *m_tsrc;
	ISoundManager *m_sound_manager;
	Client *m_client;

	std::string m_formspec_string;
	std::string m_formspec_prepend;
	bool m_is_form_regenerated = true;

	// Per field name of the previous build: its default text and what the
	// field held when the rebuild began. Only a rebuild of the same form
	// fills it.
	struct TypedText
	{
		std::wstring default_text;
		std::wstring typed;
	};
	std::unordered_map<std::string, TypedText> m_typed_texts;
	// The rebuild is of unchanged form text (a new screen size): every
	// named field keeps what was typed, whatever its default.
	bool m_rebuild_keeps_all_typed = false;

	// Recorded per field name; no operation reads it yet.
	std::unordered_map<std::string, bool> m_field_enter_after_edit;
	std::unordered_map<std::string, bool> m_field_close_on_enter;
	std::unordered_map<std::string, bool> m_dropdown_index_event;
	std::vector<FieldSpec> m_fields;
	// The element lists below hold one reference per element.
	std::vector<std::pair<FieldSpec, GUITable *>> m_tables;
	std::vector<std::pair<FieldSpec, gui::IGUICheckBox *>> m_checkboxes;
	std::map<std::string, TooltipSpec> m_tooltips;
	std::vector<std::pair<gui::IGUIElement *, TooltipSpec>> m_tooltip_rects;
	std::vector<std::pair<FieldSpec, GUIScrollBar *>> m_scrollbars;
	std::vector<std::pair<FieldSpec, std::vector<std::string>>> m_dropdowns;
	std::vector<gui::IGUIElement *> m_pass_through_elements;
	// Images of that list whose texture waits for a later frame (the
	// texture source bounds a frame's work): each is given its texture
	// when it is made.
	struct WaitingImage
	{
		gui::IGUIElement *element;
		std::string name;
		u32 texture_id;
		bool animated;
		// An image without a geometry of its own takes its texture's size.
		bool sized_by_texture;
	};
	std::vector<WaitingImage> m_waiting_images;
	std::vector<std::pair<std::string, GUIScrollContainer *>> m_scroll_containers;

	// The pointer button that started the current press.
	static constexpr u8 k_no_pointer_button = 8;
	u8 m_held_mouse_button = k_no_pointer_button;

	gui::IGUIStaticText *m_tooltip_element = nullptr;
	u64 m_tooltip_show_delay = 0;
	bool m_tooltip_append_itemname = false;
	u64 m_hovered_time = 0;
	s32 m_old_tooltip_id = -1;

	bool m_default_allowclose = true;
	bool m_allowclose = true;
	// size[w,h,true]: laid out on a fixed screen size, centred.
	bool m_fixed_size = false;
	v2u32 m_lockscreensize{0, 0};

	bool m_bg_nonfullscreen = true;
	bool m_bg_fullscreen = false;
	video::SColor m_bgcolor{140, 0, 0, 0};
	video::SColor m_fullscreen_bgcolor{140, 0, 0, 0};
	video::SColor m_default_tooltip_bgcolor{255, 110, 130, 60};
	video::SColor m_default_tooltip_color{255, 255, 255, 255};

	IFormSource *m_form_src;
	TextDest *m_text_dst;
	std::string m_last_formname;
	u16 m_formspec_version = 1;
	std::optional<std::string> m_focused_element;
	// setFocus named it since the last build: a new form name keeps it.
	bool m_focus_requested = false;

	bool m_show_debug = false;
	bool m_tab_navigation = false;
	gui::IGUIElement *m_last_focus_scrolled = nullptr;
	bool m_key_up = false;
	bool m_key_down = false;
	bool m_key_enter = false;
	std::string m_key_enter_field;
	std::vector<std::string> m_tooltips_to_show;

	s32 m_btn_height = 0;
	gui::IGUIFont *m_font = nullptr;
	// The text size of a form the window holds smaller than gui_scaling
	// asks (FONT_SIZE_UNSPECIFIED: the program's font).
	u32 m_form_font_size = FONT_SIZE_UNSPECIFIED;

private:
	friend struct FormspecElementTable;

	// Reads the header group at index i; false when the element there is
	// not one of the group's (empty, another name, a bad shape).
	bool parseSizeDirect(parserData *data, const std::string &element);
	bool parsePositionDirect(parserData *data, const std::string &element);
	bool parseAnchorDirect(parserData *data, const std::string &element);
	bool parsePaddingDirect(parserData *data, const std::string &element);
	bool parseGeometryHeader(const char *what, v2f &out, const std::string &element);
	bool parseNoPrependDirect(const std::string &element, bool &enable_prepends);
	bool parseRealCoordinatesDirect(parserData *data, const std::string &element);

	void layoutWindow(parserData &data);
	void layoutSimpleForm(parserData &data);
	void chooseFocus();
	gui::IGUIElement *focusedChildOfMenu() const;
};
