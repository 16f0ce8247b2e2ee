// A form's inventory list: a grid of item slots showing one named list of
// one inventory. It draws the slot backgrounds (one batched draw for all of
// them, a second for the borders), the items, marks the hovered and the
// selected slot, queues the hovered stack's tooltip with its form, and
// tells the form which slot lies under a point. Picking up and moving items
// is the form's business.
#pragma once

#include <string>
#include <vector>

#include "base/system/types.h"
#include "engine/gui/IGUIElement.h"
#include "engine/video/S3DVertex.h"
#include "engine/video/SColor.h"
#include "gui/widgets/inventory_list_menu.h"
#include "world/items/inventory_manager.h"

namespace engine::gui
{
class IGUIFont;
}
namespace engine::video
{
class ITexture;
class IVideoDriver;
} // namespace engine::video
struct ItemStack;

class GUIInventoryList : public gui::IGUIElement
{
public:
	// One slot of one list; index -1 is no slot. The slot size (what the
	// held stack is drawn at) is not part of the slot's identity.
	struct ItemSpec : IInventoryListMenu::SelectedItem
	{
		ItemSpec() = default;
		ItemSpec(const InventoryLocation &loc, const std::string &list, s32 index, v2s32 size) : slotsize(size)
		{
			inventoryloc = loc;
			listname = list;
			i = index;
		}
		bool operator==(const ItemSpec &other) const
		{
			return inventoryloc == other.inventoryloc && listname == other.listname && i == other.i;
		}
		bool isValid() const { return i != -1; }

		v2s32 slotsize{0, 0};
	};

	struct Options
	{
		bool slotborder = false;
		video::SColor slotbordercolor{200, 0, 0, 0};
		video::SColor slotbg_n{255, 128, 128, 128};
		video::SColor slotbg_h{255, 192, 192, 192};
		// Each grabbed by the list while it lives.
		video::ITexture *slotbg_n_texture = nullptr;
		video::ITexture *slotbg_h_texture = nullptr;
	};

	// invmgr and menu: not null, not owned. geom: columns and rows;
	// slot_spacing: from one slot's corner to the next one's. font: for
	// the counts, not owned.
	GUIInventoryList(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id, const core::rect<s32> &rectangle,
			InventoryManager *invmgr, const InventoryLocation &inventoryloc, const std::string &listname,
			const v2s32 &geom, s32 start_item_i, const v2s32 &slot_size, const v2f &slot_spacing,
			IInventoryListMenu *menu, const Options &options, gui::IGUIFont *font);
	~GUIInventoryList() override;

	void draw() override;
	bool OnEvent(const SEvent &event) override;
	// Only over a slot: the gaps belong to what lies behind the list.
	bool isPointInside(const core::vector2d<s32> &point) const override;

	// The list index of the slot under an absolute point, or -1.
	s32 getItemIndexAtPos(v2s32 p) const;

	const InventoryLocation &getInventoryloc() const { return m_inventoryloc; }
	const std::string &getListname() const { return m_listname; }
	const v2s32 &getSlotSize() const { return m_slot_size; }
	s32 getHoveredIndex() const { return m_hovered_i; }
	void setHoveredIndex(s32 i) { m_hovered_i = i; }

	// A listcolors element after the list applies to it too.
	void setSlotColors(video::SColor normal, video::SColor hovered);
	void setSlotBorder(bool on, video::SColor color);
	const Options &getOptions() const { return m_options; }

private:
	struct DrawnItem
	{
		core::rect<s32> rect;
		const ItemStack *item;
		bool hovered;
		bool selected;
	};

	// Slot n of the grid in absolute coordinates, not clipped.
	core::rect<s32> slotRect(s64 n) const;
	// The columns times the rows, 0 for a grid that cannot be hit or drawn.
	s64 slotCount() const;
	void addQuad(const core::rect<s32> &r, video::SColor color, bool outline);
	// Draws the queued backgrounds, then the queued borders.
	void flushQuads(video::IVideoDriver *driver);

	InventoryManager *m_invmgr;
	InventoryLocation m_inventoryloc;
	std::string m_listname;
	v2s32 m_geom;
	s32 m_start_item_i;
	v2s32 m_slot_size;
	v2f m_slot_spacing;
	IInventoryListMenu *m_menu;
	Options m_options;
	gui::IGUIFont *m_font;
	s32 m_hovered_i = -1;
	bool m_already_warned = false;

	// Kept between frames so that a frame allocates nothing.
	std::vector<video::S3DVertex> m_vertices;
	std::vector<u16> m_triangle_indices;
	std::vector<u16> m_line_indices;
	std::vector<DrawnItem> m_items;
};
