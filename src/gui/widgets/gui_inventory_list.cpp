#include "gui/widgets/gui_inventory_list.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/system/log.h"
#include "client/textures/extrusion_mesh.h"
#include "client/textures/item_stack_drawing.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/gui_rect_helpers.h"
#include "engine/video/ITexture.h"
#include "engine/video/IVideoDriver.h"
#include "gui/widgets/inventory_list_menu.h"
#include "world/items/inventory.h"

namespace
{
// Geometry comes from server forms. Slot corners are held within a million
// pixels of the origin, far beyond any screen and far from the ends of s32.
constexpr s64 k_list_coordinate_limit = 1 << 20;

s32 listCoordinate(s64 v)
{
	return static_cast<s32>(std::clamp<s64>(v, -k_list_coordinate_limit, k_list_coordinate_limit));
}

// The single-precision product the grid's spacing asks for, truncated.
s64 spacedOffset(s64 n, f32 spacing)
{
	const f32 v = static_cast<f32>(n) * spacing;
	if (!std::isfinite(v))
		return v > 0 ? k_list_coordinate_limit : -k_list_coordinate_limit;
	return static_cast<s64>(std::clamp<f32>(std::trunc(v), -k_list_coordinate_limit, k_list_coordinate_limit));
}

bool hasArea(const core::rect<s32> &r)
{
	return r.getWidth() > 0 && r.getHeight() > 0;
}

// 16-bit indices reach 65536 vertices: a grid past that is drawn in more
// than one batch rather than wrapping onto earlier slots.
constexpr size_t k_batch_vertex_limit = 65536;
} // namespace

GUIInventoryList::GUIInventoryList(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id,
		const core::rect<s32> &rectangle, InventoryManager *invmgr, const InventoryLocation &inventoryloc,
		const std::string &listname, const v2s32 &geom, s32 start_item_i, const v2s32 &slot_size,
		const v2f &slot_spacing, IInventoryListMenu *menu, const Options &options, gui::IGUIFont *font) :
		gui::IGUIElement(gui::EGUIET_ELEMENT, env, parent, id, rectangle),
		m_invmgr(invmgr), m_inventoryloc(inventoryloc), m_listname(listname), m_geom(geom),
		m_start_item_i(start_item_i), m_slot_size(slot_size), m_slot_spacing(slot_spacing), m_menu(menu),
		m_options(options), m_font(font)
{
	if (m_options.slotbg_n_texture)
		m_options.slotbg_n_texture->grab();
	if (m_options.slotbg_h_texture)
		m_options.slotbg_h_texture->grab();
}

GUIInventoryList::~GUIInventoryList()
{
	if (m_options.slotbg_n_texture)
		m_options.slotbg_n_texture->drop();
	if (m_options.slotbg_h_texture)
		m_options.slotbg_h_texture->drop();
}

void GUIInventoryList::setSlotColors(video::SColor normal, video::SColor hovered)
{
	m_options.slotbg_n = normal;
	m_options.slotbg_h = hovered;
}

void GUIInventoryList::setSlotBorder(bool on, video::SColor color)
{
	m_options.slotborder = on;
	m_options.slotbordercolor = color;
}

s64 GUIInventoryList::slotCount() const
{
	if (m_geom.X < 1 || m_geom.Y < 1)
		return 0;
	return static_cast<s64>(m_geom.X) * m_geom.Y;
}

core::rect<s32> GUIInventoryList::slotRect(s64 n) const
{
	const s64 column = n % m_geom.X;
	const s64 row = n / m_geom.X;
	const s64 x = static_cast<s64>(AbsoluteRect.UpperLeftCorner.X) + spacedOffset(column, m_slot_spacing.X);
	const s64 y = static_cast<s64>(AbsoluteRect.UpperLeftCorner.Y) + spacedOffset(row, m_slot_spacing.Y);
	return core::rect<s32>(listCoordinate(x), listCoordinate(y), listCoordinate(x + m_slot_size.X),
			listCoordinate(y + m_slot_size.Y));
}

s32 GUIInventoryList::getItemIndexAtPos(v2s32 p) const
{
	if (!isVisible())
		return -1;
	const core::rect<s32> &clip = AbsoluteClippingRect;
	if (!hasArea(clip) || !gui::containsPoint(clip, p))
		return -1;
	// A grid without columns or with slots on top of each other has no
	// slot to find; the division below would fault.
	const s64 slots = slotCount();
	if (slots == 0 || m_slot_spacing.X == 0.0f || m_slot_spacing.Y == 0.0f)
		return -1;

	Inventory *inv = m_invmgr->getInventory(m_inventoryloc);
	if (!inv)
		return -1;
	const InventoryList *list = inv->getList(m_listname);
	if (!list)
		return -1;

	const f32 fx = static_cast<f32>(p.X - AbsoluteRect.UpperLeftCorner.X) / m_slot_spacing.X;
	const f32 fy = static_cast<f32>(p.Y - AbsoluteRect.UpperLeftCorner.Y) / m_slot_spacing.Y;
	if (!std::isfinite(fx) || !std::isfinite(fy))
		return -1;
	const s64 column = static_cast<s64>(std::trunc(fx));
	const s64 row = static_cast<s64>(std::trunc(fy));
	// Only slots the grid has: a point below the last row must not reach a
	// list position that is never drawn.
	if (column < 0 || row < 0 || column >= m_geom.X || row >= m_geom.Y)
		return -1;
	const s64 n = row * m_geom.X + column;

	const core::rect<s32> slot = gui::clippedTo(slotRect(n), clip);
	if (!hasArea(slot) || !gui::containsPoint(slot, p))
		return -1;

	const s64 index = n + m_start_item_i;
	if (index < 0 || index >= static_cast<s64>(list->getSize()))
		return -1;
	return static_cast<s32>(index);
}

bool GUIInventoryList::isPointInside(const core::vector2d<s32> &point) const
{
	return getItemIndexAtPos(point) != -1;
}

bool GUIInventoryList::OnEvent(const SEvent &event)
{
	if (event.EventType == EET_MOUSE_INPUT_EVENT)
		m_hovered_i = getItemIndexAtPos(v2s32(event.MouseInput.X, event.MouseInput.Y));
	else if (event.EventType == EET_GUI_EVENT && event.GUIEvent.EventType == gui::EGET_ELEMENT_LEFT)
		m_hovered_i = -1;
	return Parent ? Parent->OnEvent(event) : false;
}

void GUIInventoryList::addQuad(const core::rect<s32> &r, video::SColor color, bool outline)
{
	const f32 left = static_cast<f32>(r.UpperLeftCorner.X), top = static_cast<f32>(r.UpperLeftCorner.Y);
	const f32 right = static_cast<f32>(r.LowerRightCorner.X), bottom = static_cast<f32>(r.LowerRightCorner.Y);
	const u16 b = static_cast<u16>(m_vertices.size() % 65536);
	m_vertices.emplace_back(left, top - 1, 4.0f, 0.0f, 0.0f, 0.0f, color, 0.0f, 0.0f);
	m_vertices.emplace_back(right, top - 1, 4.0f, 0.0f, 0.0f, 0.0f, color, 1.0f, 0.0f);
	m_vertices.emplace_back(right, bottom, 4.0f, 0.0f, 0.0f, 0.0f, color, 1.0f, 1.0f);
	m_vertices.emplace_back(left, bottom, 4.0f, 0.0f, 0.0f, 0.0f, color, 0.0f, 1.0f);
	if (outline) {
		const u16 lines[8] = {b, u16(b + 1), u16(b + 1), u16(b + 2), u16(b + 2), u16(b + 3), u16(b + 3), b};
		m_line_indices.insert(m_line_indices.end(), lines, lines + 8);
	} else {
		const u16 triangles[6] = {b, u16(b + 1), u16(b + 2), b, u16(b + 2), u16(b + 3)};
		m_triangle_indices.insert(m_triangle_indices.end(), triangles, triangles + 6);
	}
}

void GUIInventoryList::flushQuads(video::IVideoDriver *driver)
{
	if (!m_triangle_indices.empty()) {
		video::SMaterial material = driver->getMaterial2D();
		if (m_options.slotbg_n_texture) {
			material.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL;
			material.setTexture(0, m_options.slotbg_n_texture);
		} else {
			material.MaterialType = video::EMT_TRANSPARENT_VERTEX_ALPHA;
			material.setTexture(0, nullptr);
		}
		driver->setMaterial(material);
		driver->draw2DVertexPrimitiveList(m_vertices.data(), static_cast<u32>(m_vertices.size()),
				m_triangle_indices.data(), static_cast<u32>(m_triangle_indices.size() / 3), video::EVT_STANDARD,
				scene::EPT_TRIANGLES, video::EIT_16BIT);
	}
	if (!m_line_indices.empty()) {
		video::SMaterial material = driver->getMaterial2D();
		material.MaterialType = video::EMT_TRANSPARENT_VERTEX_ALPHA;
		material.setTexture(0, nullptr);
		driver->setMaterial(material);
		driver->draw2DVertexPrimitiveList(m_vertices.data(), static_cast<u32>(m_vertices.size()),
				m_line_indices.data(), static_cast<u32>(m_line_indices.size() / 2), video::EVT_STANDARD,
				scene::EPT_LINES, video::EIT_16BIT);
	}
	m_vertices.clear();
	m_triangle_indices.clear();
	m_line_indices.clear();
}

void GUIInventoryList::draw()
{
	if (!isVisible())
		return;

	Inventory *inv = m_invmgr->getInventory(m_inventoryloc);
	if (!inv) {
		if (!m_already_warned) {
			warningstream << "GUIInventoryList::draw(): "
						  << "The inventory location \"" << m_inventoryloc.dump() << "\" doesn't exist"
						  << std::endl;
			m_already_warned = true;
		}
		return;
	}
	InventoryList *ilist = inv->getList(m_listname);
	if (!ilist) {
		if (!m_already_warned) {
			warningstream << "GUIInventoryList::draw(): "
						  << "The inventory list \"" << m_listname << "\" @ \"" << m_inventoryloc.dump()
						  << "\" doesn't exist" << std::endl;
			m_already_warned = true;
		}
		return;
	}
	m_already_warned = false;

	video::IVideoDriver *driver = Environment->getVideoDriver();
	IItemMeshClient *client = m_menu->getItemClient();
	const IItemDefManager *idef = client ? client->getItemDefManager() : nullptr;

	s32 selected_i = -1;
	const IInventoryListMenu::SelectedItem *selected = m_menu->getSelectedItem();
	if (selected && m_invmgr->getInventory(selected->inventoryloc) == inv && selected->listname == m_listname)
		selected_i = selected->i;
	const u16 selected_amount = m_menu->getSelectedAmount();

	// Only slots that hold a list position are drawn; a hostile grid of
	// millions of slots over a short list reserves for the list.
	const s64 list_size = ilist->getSize();
	const s64 slots = std::min<s64>(slotCount(), std::max<s64>(0, list_size - std::max<s64>(0, m_start_item_i)));
	const size_t batch = static_cast<size_t>(std::min<s64>(slots, k_batch_vertex_limit / 4));
	m_vertices.reserve(batch * 4);
	m_triangle_indices.reserve(batch * 6);
	if (m_options.slotborder)
		m_line_indices.reserve(batch * 8);
	m_items.clear();
	m_items.reserve(static_cast<size_t>(std::min<s64>(slots, list_size)));

	const core::rect<s32> &clip = AbsoluteClippingRect;
	const s64 grid = slotCount();
	// A negative start leaves the first slots without a list position.
	for (s64 n = std::max<s64>(0, -static_cast<s64>(m_start_item_i)); n < grid; ++n) {
		const s64 index = n + m_start_item_i;
		if (index >= list_size)
			break;

		const core::rect<s32> rect = slotRect(n);
		const core::rect<s32> clipped = gui::clippedTo(rect, clip);
		if (!hasArea(clipped))
			continue;

		const bool hovered = index == m_hovered_i;
		const bool is_selected = index == selected_i;

		if (m_vertices.size() + 8 > k_batch_vertex_limit)
			flushQuads(driver);

		if (hovered && m_options.slotbg_h_texture) {
			const core::dimension2d<u32> size = m_options.slotbg_h_texture->getOriginalSize();
			driver->draw2DImage(m_options.slotbg_h_texture, clipped,
					core::rect<s32>(0, 0, static_cast<s32>(size.Width), static_cast<s32>(size.Height)), &clip,
					nullptr, true);
		} else {
			const video::SColor bg = m_options.slotbg_n_texture ? video::SColor(0xFFFFFFFF)
					: hovered ? m_options.slotbg_h
							  : m_options.slotbg_n;
			addQuad(clipped, bg, false);
		}

		if (m_options.slotborder) {
			core::rect<s32> border = rect;
			border.UpperLeftCorner -= v2s32(1, 1);
			addQuad(gui::clippedTo(border, clip), m_options.slotbordercolor, true);
		}

		const ItemStack &item = ilist->getItem(static_cast<u32>(index));
		if (item.count != 0)
			m_items.push_back({rect, &item, hovered, is_selected});

		const bool tooltip = (hovered && !selected) ||
				(m_menu->isTouchPointer() && hovered && is_selected && selected_amount != 0);
		if (tooltip && item.count != 0 && idef) {
			std::string text = item.getDescription(idef);
			if (m_menu->doTooltipAppendItemname())
				text += "\n[" + item.name + "]";
			m_menu->addHoveredItemTooltip(text);
		}
	}

	flushQuads(driver);

	if (client) {
		for (const DrawnItem &drawn : m_items) {
			if (drawn.selected) {
				ItemStack rest = *drawn.item;
				rest.takeItem(selected_amount);
				if (!rest.empty())
					drawItemStack(driver, m_font, rest, drawn.rect, &clip, client, ROTATE_SELECTED,
							v3s16(0, 0, 0), v3s16(0, 100, 0));
			} else {
				drawItemStack(driver, m_font, *drawn.item, drawn.rect, &clip, client,
						drawn.hovered ? ROTATE_HOVERED : ROTATE_NONE, v3s16(0, 0, 0), v3s16(0, 100, 0));
			}
		}
	}
	m_items.clear();

	gui::IGUIElement::draw();
}
