// Inventory lists in a form: the list, listring, listcolors and listimages
// elements, the slot under the pointer, the held stack kept in step with
// the inventories, and every pointer gesture on the lists turned into the
// move, drop and craft actions the client sends and predicts.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/text/colorstring.h"
#include "base/text/string.h"
#include "client/core/client.h"
#include "client/textures/item_stack_drawing.h"
#include "engine/gui/gui_rect_helpers.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/ITexture.h"
#include "engine/video/IVideoDriver.h"
#include "gui/formspec/form_numbers.h"
#include "gui/formspec/formspec_menu.h"
#include "gui/widgets/gui_inventory_list.h"
#include "client/mesh/mesh_sources.h"
#include "server/world/inventory_action.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"

using namespace formspec_detail;

namespace
{
// Lists larger than this many slots a side are drawn and looked up only as
// far as the inventory list reaches; the cap keeps the grid's arithmetic
// inside an int whatever a server writes.
constexpr s32 k_max_list_side = 1 << 15;

// atoi without its overflow: a leading number (sign allowed), held inside
// an int; text without one reads as 0.
s32 read_count(const std::string &text)
{
	const long long v = std::strtoll(text.c_str(), nullptr, 10);
	return static_cast<s32>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

InventoryList *findList(InventoryManager *invmgr, const InventoryLocation &loc, const std::string &name)
{
	Inventory *inv = invmgr ? invmgr->getInventory(loc) : nullptr;
	return inv ? inv->getList(name) : nullptr;
}

bool sameItem(const ItemStack &a, const ItemStack &b)
{
	return a.name == b.name && a.wear == b.wear && a.metadata == b.metadata;
}

void handMove(InventoryManager *invmgr, u16 count, const GUIInventoryList::ItemSpec &from,
		const GUIInventoryList::ItemSpec &to)
{
	auto *a = new IMoveAction();
	a->count = count;
	a->from_inv = from.inventoryloc;
	a->from_list = from.listname;
	a->from_i = static_cast<s16>(from.i);
	a->to_inv = to.inventoryloc;
	a->to_list = to.listname;
	a->to_i = static_cast<s16>(to.i);
	infostream << "Handing IAction::Move to manager" << std::endl;
	invmgr->inventoryAction(a);
}

// Into whichever slots of the target list take the items.
void handMoveSomewhere(InventoryManager *invmgr, u16 count, const GUIInventoryList::ItemSpec &from,
		const InventoryLocation &to_inv, const std::string &to_list)
{
	auto *a = new IMoveAction();
	a->count = count;
	a->from_inv = from.inventoryloc;
	a->from_list = from.listname;
	a->from_i = static_cast<s16>(from.i);
	a->to_inv = to_inv;
	a->to_list = to_list;
	a->to_i = -1;
	a->move_somewhere = true;
	infostream << "Handing IAction::Move to manager" << std::endl;
	invmgr->inventoryAction(a);
}
} // namespace

bool GUIFormSpecMenu::readListLocation(const std::string &text, InventoryLocation &out)
{
	if (text == "current_name" || text == "context") {
		out = m_current_inventory_location;
		return true;
	}
	// The reader logs the unknown kind; one bad element must not end the
	// session, so the element is skipped here.
	try {
		out.deSerialize(text);
	} catch (const SerializationError &) {
		return false;
	}
	return true;
}

void GUIFormSpecMenu::parseList(parserData *data, const std::string &element)
{
	if (!m_client) {
		errorstream << "Attempted to use element " << "list" << " with m_client == nullptr." << std::endl;
		return;
	}
	std::vector<std::string> parts;
	if (!precheckElement("list", element, 4, 5, parts))
		return;

	const std::vector<std::string> v_pos = split(parts[2], ',', '\\');
	const std::vector<std::string> v_geom = split(parts[3], ',', '\\');
	if (v_pos.size() != 2) {
		errorstream << "Invalid pos for element " << "list" << " specified: \"" << parts[2] << "\"" << std::endl;
		return;
	}
	if (v_geom.size() != 2) {
		errorstream << "Invalid geometry for element " << "list" << " specified: \"" << parts[3] << "\""
			    << std::endl;
		return;
	}

	InventoryLocation loc;
	if (!readListLocation(parts[0], loc))
		return;
	const std::string &listname = parts[1];

	const s32 columns = read_count(v_geom[0]);
	const s32 rows = read_count(v_geom[1]);
	const s32 start_i = parts.size() >= 5 && !parts[4].empty() ? read_count(parts[4]) : 0;
	if (columns < 1 || rows < 1 || start_i < 0) {
		errorstream << "Invalid list element: '" << element << "'" << std::endl;
		return;
	}
	if (!data->explicit_size)
		warningstream << "invalid use of list without a size[] element" << std::endl;

	FieldSpec spec("", L"", L"", k_first_field_id + static_cast<s32>(m_fields.size()), 3);

	const StyleSpec style = getDefaultStyleForElement("list", "", "");
	const v2f wanted_size = style.getVector2f(StyleSpec::SIZE, v2f(0.0f, 0.0f));
	const v2f img(static_cast<f32>(m_imgsize.X), static_cast<f32>(m_imgsize.Y));
	v2f slot_size(wanted_size.X <= 0.0f ? img.X : std::max(1.0f, wanted_size.X * img.X),
			wanted_size.Y <= 0.0f ? img.Y : std::max(1.0f, wanted_size.Y * img.Y));
	v2f spacing(-1.0f, -1.0f);
	if (style.isNotDefault(StyleSpec::SPACING))
		spacing = style.getVector2f(StyleSpec::SPACING, v2f(-1.0f, -1.0f));
	const v2f default_spacing = data->real_coordinates
			? v2f(0.25f * img.X, 0.25f * img.Y)
			: v2f(m_spacing.X - img.X, m_spacing.Y - img.Y);
	spacing.X = spacing.X < 0.0f ? default_spacing.X : spacing.X * img.X;
	spacing.Y = spacing.Y < 0.0f ? default_spacing.Y : spacing.Y * img.Y;
	// A style from a server may ask for anything; pixels stay pixels.
	slot_size.X = static_cast<f32>(to_pixels(slot_size.X));
	slot_size.Y = static_cast<f32>(to_pixels(slot_size.Y));
	const v2f step(static_cast<f32>(to_pixels(spacing.X + slot_size.X)),
			static_cast<f32>(to_pixels(spacing.Y + slot_size.Y)));

	const v2s32 pos = data->real_coordinates ? getRealCoordinateBasePos(v_pos) : getElementBasePos(&v_pos);
	// The rectangle covers what can be drawn: beyond the list's own
	// reach no slot exists, however many the element names.
	const v2s32 geom(std::min(columns, k_max_list_side), std::min(rows, k_max_list_side));
	const v2s32 far(to_pixels(pos.X + static_cast<double>(geom.X - 1) * step.X + slot_size.X),
			to_pixels(pos.Y + static_cast<double>(geom.Y - 1) * step.Y + slot_size.Y));
	const core::rect<s32> rect(pos, far);

	GUIInventoryList::Options options;
	options.slotborder = data->slot_border_enabled;
	options.slotbordercolor = data->slot_border_color;
	options.slotbg_n = data->slot_bg_color;
	options.slotbg_h = data->slot_bg_hover_color;
	options.slotbg_n_texture = data->slot_bg_image;
	options.slotbg_h_texture = data->slot_bg_hover_image;

	gui::IGUIElement *parent = data->current_parent ? data->current_parent : this;
	auto *e = new GUIInventoryList(Environment, parent, spec.id, rect, m_invmgr, loc, listname, geom, start_i,
			v2s32(static_cast<s32>(slot_size.X), static_cast<s32>(slot_size.Y)), step, this, options, m_font);
	e->setNotClipped(style.getBool(StyleSpec::NOCLIP, false));
	e->updateAbsolutePosition();
	// The list keeps the creation reference.
	m_inventorylists.push_back(e);
	m_fields.push_back(spec);
}

void GUIFormSpecMenu::parseListRing(parserData *data, const std::string &element)
{
	if (!m_client) {
		errorstream << "Attempted to use element " << "listring" << " with m_client == nullptr." << std::endl;
		return;
	}
	const std::vector<std::string> parts = split(element, ';', '\\');
	if (parts.size() == 2) {
		ListRingSpec entry;
		if (!readListLocation(parts[0], entry.inventoryloc))
			return;
		entry.listname = parts[1];
		m_inventory_rings.push_back(std::move(entry));
		return;
	}
	if (element.empty() && m_inventorylists.size() > 1) {
		for (size_t i = m_inventorylists.size() - 2; i < m_inventorylists.size(); ++i) {
			m_inventory_rings.push_back(
					{m_inventorylists[i]->getInventoryloc(), m_inventorylists[i]->getListname()});
		}
		return;
	}
	errorstream << "Invalid list ring element(" << parts.size() << ", " << m_inventorylists.size() << "): '"
		    << element << "'" << std::endl;
}

void GUIFormSpecMenu::parseListColors(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement("listcolors", element, 2, 5, parts))
		return;
	if (parts.size() == 4) {
		errorstream << "Invalid listcolors element(" << parts.size() << "): '" << element << "'" << std::endl;
		return;
	}
	parseColorString(parts[0], data->slot_bg_color, false);
	parseColorString(parts[1], data->slot_bg_hover_color, false);
	if (parts.size() >= 3 && parseColorString(parts[2], data->slot_border_color, false))
		data->slot_border_enabled = true;
	if (parts.size() == 5) {
		video::SColor c;
		if (parseColorString(parts[3], c, false))
			m_default_tooltip_bgcolor = c;
		if (parseColorString(parts[4], c, false))
			m_default_tooltip_color = c;
	}
	for (GUIInventoryList *list : m_inventorylists) {
		list->setSlotColors(data->slot_bg_color, data->slot_bg_hover_color);
		list->setSlotBorder(data->slot_border_enabled, data->slot_border_color);
	}
}

void GUIFormSpecMenu::parseListImages(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement("listimages", element, 2, 2, parts))
		return;
	auto take = [this](const std::string &name, video::ITexture *&slot) {
		video::ITexture *texture = nullptr;
		if (!name.empty() && m_tsrc)
			texture = m_tsrc->getTexture(unescape_string(name));
		if (texture)
			texture->grab();
		if (slot)
			slot->drop();
		slot = texture;
	};
	take(parts[0], data->slot_bg_image);
	take(parts[1], data->slot_bg_hover_image);
}

GUIInventoryList::ItemSpec GUIFormSpecMenu::getItemAtPos(v2s32 p) const
{
	for (const GUIInventoryList *list : m_inventorylists) {
		const s32 i = list->getItemIndexAtPos(p);
		if (i != -1)
			return GUIInventoryList::ItemSpec(list->getInventoryloc(), list->getListname(), i, list->getSlotSize());
	}
	return GUIInventoryList::ItemSpec();
}

s16 GUIFormSpecMenu::getNextInventoryRing(const InventoryLocation &inventoryloc, const std::string &listname)
{
	const u16 count = static_cast<u16>(m_inventory_rings.size());
	if (count < 2)
		return -1;
	for (u16 i = 0; i < count; ++i) {
		if (m_inventory_rings[i].inventoryloc == inventoryloc && m_inventory_rings[i].listname == listname)
			return static_cast<s16>((i + 1) % count);
	}
	return -1;
}

void GUIFormSpecMenu::releaseSelectedItem()
{
	m_selected_item.reset();
	m_selected_amount = 0;
	m_selected_dragging = false;
}

ItemStack GUIFormSpecMenu::verifySelectedItem()
{
	if (m_selected_item && m_selected_item->i != -1) {
		if (InventoryList *list = findList(m_invmgr, m_selected_item->inventoryloc, m_selected_item->listname)) {
			if (static_cast<u32>(m_selected_item->i) < list->getSize()) {
				const ItemStack stack = list->getItem(m_selected_item->i);
				if (!m_selected_swap.empty()) {
					if (stack.name == m_selected_swap.name && stack.count == m_selected_swap.count) {
						m_selected_swap.clear();
						m_selected_amount = stack.count;
					}
				} else {
					m_selected_amount = std::min(m_selected_amount, stack.count);
				}
				if (!stack.empty())
					return stack;
			}
		}
	}
	releaseSelectedItem();
	return ItemStack();
}

void GUIFormSpecMenu::updateSelectedItem()
{
	if (m_selected_item && (m_selected_dragging || m_left_dragging))
		return;
	verifySelectedItem();

	if (!m_selected_item || m_shift_move_after_craft) {
		for (GUIInventoryList *e : m_inventorylists) {
			if (e->getListname() != "craftpreview")
				continue;
			Inventory *inv = m_invmgr ? m_invmgr->getInventory(e->getInventoryloc()) : nullptr;
			if (!inv)
				continue;
			InventoryList *result = inv->getList("craftresult");
			if (!result || result->getSize() == 0)
				continue;
			const ItemStack item = result->getItem(0);
			if (item.empty())
				continue;
			const GUIInventoryList::ItemSpec from(e->getInventoryloc(), "craftresult", 0, e->getSlotSize());
			if (m_shift_move_after_craft) {
				const s16 next = getNextInventoryRing(e->getInventoryloc(), "craft");
				if (next >= 0) {
					const ListRingSpec &to = m_inventory_rings[next];
					if (findList(m_invmgr, to.inventoryloc, to.listname))
						handMoveSomewhere(m_invmgr, item.count, from, to.inventoryloc, to.listname);
				}
				m_shift_move_after_craft = false;
			} else {
				m_selected_item = std::make_unique<GUIInventoryList::ItemSpec>(from);
				m_selected_amount = item.count;
				m_selected_dragging = false;
			}
			break;
		}
	}

	if (m_selected_item && m_selected_item->listname == "craftresult") {
		const ItemStack stack = verifySelectedItem();
		if (m_selected_item)
			m_selected_amount = stack.count;
	}
}

void GUIFormSpecMenu::setLeftDragging(bool on)
{
	m_left_dragging = on;
	if (m_client)
		m_client->m_inhibit_inventory_revert = on;
	if (!on)
		m_left_drag_stacks.clear();
}

void GUIFormSpecMenu::quitMenu()
{
	if (m_left_dragging)
		setLeftDragging(false);
	GUIModalMenu::quitMenu();
}

s32 GUIFormSpecMenu::slotIndexAt(v2s32 pos)
{
	return getItemAtPos(pos).i;
}

bool GUIFormSpecMenu::holdsItem() const
{
	return m_selected_item != nullptr;
}

void GUIFormSpecMenu::previewSpread()
{
	InventoryList *held_list =
			m_selected_item ? findList(m_invmgr, m_selected_item->inventoryloc, m_selected_item->listname) : nullptr;
	if (!held_list || static_cast<u32>(m_selected_item->i) >= held_list->getSize())
		return;
	const u16 total = m_left_drag_amount;
	const u16 k = static_cast<u16>(m_left_drag_stacks.size());
	const u16 share = total / k;
	const u16 rest = total % k;
	m_selected_amount = total;
	ItemStack working = m_left_drag_stack;
	for (const auto &[slot, before] : m_left_drag_stacks) {
		if (slot == *m_selected_item) {
			m_selected_amount -= std::min<u16>(m_selected_amount, share + rest);
			continue;
		}
		InventoryList *list = findList(m_invmgr, slot.inventoryloc, slot.listname);
		if (!list || static_cast<u32>(slot.i) >= list->getSize())
			continue;
		list->changeItem(slot.i, before);
		const ItemStack leftover = list->addItem(slot.i, working.peekItem(share));
		const u16 taken = share - std::min(share, leftover.count);
		m_selected_amount -= std::min(m_selected_amount, taken);
		working.takeItem(taken);
	}
	held_list->changeItem(m_selected_item->i, working);
}

bool GUIFormSpecMenu::handleInventoryPointer(const SEvent &event)
{
	if (!m_invmgr)
		return false;

	// Resolve.
	m_old_tooltip_id = -1;
	updateSelectedItem();
	InventoryList *list_selected = nullptr;
	if (m_selected_item) {
		list_selected = findList(m_invmgr, m_selected_item->inventoryloc, m_selected_item->listname);
		// The server may take a list away in the middle of a drag, when
		// the held slot is not checked; the held items are gone with it.
		if (!list_selected || m_selected_item->i < 0 ||
				static_cast<u32>(m_selected_item->i) >= list_selected->getSize()) {
			if (m_left_dragging)
				setLeftDragging(false);
			releaseSelectedItem();
			m_selected_swap.clear();
			list_selected = nullptr;
		}
	}

	GUIInventoryList::ItemSpec s = getItemAtPos(m_pointer);
	InventoryList *list_s = nullptr;
	if (s.isValid()) {
		Inventory *inv_s = m_invmgr->getInventory(s.inventoryloc);
		if (!inv_s) {
			errorstream << "InventoryMenu: The selected inventory location \"" << s.inventoryloc.dump()
				    << "\" doesn't exist" << std::endl;
			s.i = -1;
		} else if (!(list_s = inv_s->getList(s.listname))) {
			verbosestream << "InventoryMenu: The selected inventory list \"" << s.listname
				      << "\" does not exist" << std::endl;
			s.i = -1;
		} else if (static_cast<u32>(s.i) >= list_s->getSize()) {
			infostream << "InventoryMenu: The selected inventory list \"" << s.listname
				   << "\" is too small (i=" << s.i << ", size=" << list_s->getSize() << ")" << std::endl;
			s.i = -1;
			list_s = nullptr;
		}
	}

	const ItemStack s_item = s.isValid() ? list_s->getItem(s.i) : ItemStack();
	const u16 s_count = s_item.count;
	const ItemStack held_item = m_selected_item ? list_selected->getItem(m_selected_item->i) : ItemStack();
	const bool identical = m_selected_item && s.isValid() && *m_selected_item == s;
	const bool empty = s.isValid() && s_count == 0;
	const bool match = m_selected_item && s.isValid() && sameItem(held_item, s_item);
	const bool outside = !gui::containsPoint(AbsoluteClippingRect, m_pointer);
	const bool mouse = event.EventType == EET_MOUSE_INPUT_EVENT;
	const bool shift = mouse && event.MouseInput.Shift;

	enum : u8
	{
		Left = 0,
		Right = 1,
		Middle = 2,
		WheelUp = 3,
		WheelDown = 4,
		None = k_no_pointer_button,
	};

	u32 move_amount = 0;
	u32 pickup_amount = 0;
	u32 shift_move_amount = 0;
	u32 drop_amount = 0;
	u32 craft_amount = 0;

	const EMOUSE_INPUT_EVENT kind = mouse ? event.MouseInput.EventKind : EMIE_COUNT;
	u8 button = None;
	bool press = false;
	bool release = false;
	if (mouse) {
		switch (kind) {
		case EMIE_LMOUSE_PRESSED_DOWN:
			button = Left, press = true;
			break;
		case EMIE_RMOUSE_PRESSED_DOWN:
			button = Right, press = true;
			break;
		case EMIE_MMOUSE_PRESSED_DOWN:
			button = Middle, press = true;
			break;
		case EMIE_MOUSE_WHEEL:
			button = event.MouseInput.Wheel > 0.0f ? WheelUp : WheelDown, press = true;
			break;
		case EMIE_LMOUSE_LEFT_UP:
			button = Left, release = true;
			break;
		case EMIE_RMOUSE_LEFT_UP:
			button = Right, release = true;
			break;
		case EMIE_MMOUSE_LEFT_UP:
			button = Middle, release = true;
			break;
		default:
			break;
		}
	}

	if (mouse && kind == EMIE_LMOUSE_DOUBLE_CLICK) {
		if (s.isValid()) {
			// Gathering: stacks of the same item in the list come to s
			// until it is full.
			ItemStack gathered;
			if (!m_selected_item && !empty)
				gathered = s_item;
			else if (m_selected_item && (empty || identical))
				gathered = held_item;
			if (!gathered.empty()) {
				IItemDefManager *idef = list_s->getItemDefManager();
				u32 moved_total = 0;
				for (u32 i = 0; i < list_s->getSize(); ++i) {
					if (static_cast<s32>(i) == s.i)
						continue;
					const ItemStack other = list_s->getItem(i);
					if (other.empty() || !sameItem(other, gathered))
						continue;
					const ItemStack leftover = gathered.addItem(other, idef);
					const u16 moved = other.count - leftover.count;
					if (moved > 0) {
						handMove(m_invmgr, moved, GUIInventoryList::ItemSpec(s.inventoryloc, s.listname, i, {0, 0}),
								s);
						moved_total += moved;
					}
					if (!leftover.empty())
						break;
				}
				if (moved_total > 0 && m_left_dragging)
					setLeftDragging(false);
				if (m_selected_item)
					m_selected_amount = static_cast<u16>(std::min<u32>(m_selected_amount + moved_total, 0xFFFF));
			}
		}
	} else if (event.EventType == EET_TOUCH_INPUT_EVENT && event.TouchInput.EventKind == ETIE_LEFT_UP) {
		if (m_selected_item && !m_left_dragging) {
			if (!s.isValid() && outside)
				drop_amount = 1;
			else if (identical)
				m_selected_amount -= std::min<u16>(m_selected_amount, 1);
			else if (s.isValid())
				move_amount = 1;
		}
	} else if (press) {
		if (m_held_mouse_button == None) {
			if (button <= Middle)
				m_held_mouse_button = button;
			if (!s.isValid()) {
				if (m_selected_item && outside) {
					if (button == Right || button == WheelUp)
						drop_amount = 1;
					else if (button == Middle)
						drop_amount = std::min<u32>(m_selected_amount, 10);
					else if (button == Left)
						drop_amount = m_selected_amount;
				}
			} else if (s.listname == "craftpreview") {
				if (button == Middle) {
					craft_amount = 10;
				} else if (shift && button == Left) {
					IItemDefManager *idef = list_s->getItemDefManager();
					craft_amount = idef ? s_item.getDefinition(idef).stack_max : 1;
				} else {
					craft_amount = 1;
				}
				m_shift_move_after_craft = shift;
			} else if (!m_selected_item) {
				if (button != WheelUp && !empty) {
					u32 n = s_count;
					if (button == Right)
						n = (s_count + 1) / 2;
					else if (button == Middle)
						n = std::min<u32>(s_count, 10);
					else if (button == WheelDown)
						n = 1;
					if (shift) {
						shift_move_amount = button == Right ? 1 : n;
					} else {
						m_selected_item = std::make_unique<GUIInventoryList::ItemSpec>(s);
						m_selected_amount = static_cast<u16>(n);
						m_selected_dragging = button != WheelDown;
					}
				}
			} else {
				u32 amount = 0;
				if (button == Left)
					amount = m_selected_amount;
				else if (button == Middle)
					amount = std::min<u32>(m_selected_amount, 10);
				else if (button == Right || button == WheelUp)
					amount = 1;
				if (button == WheelDown && s_count != 0)
					pickup_amount = 1;

				if (shift && match && !identical) {
					const s16 next = getNextInventoryRing(s.inventoryloc, s.listname);
					if (next >= 0) {
						const ListRingSpec &to = m_inventory_rings[next];
						if (findList(m_invmgr, to.inventoryloc, to.listname)) {
							for (u32 i = 0; i < list_s->getSize(); ++i) {
								if (static_cast<s32>(i) == m_selected_item->i)
									continue;
								const ItemStack other = list_s->getItem(i);
								if (other.empty() || !other.stacksWith(held_item))
									continue;
								handMoveSomewhere(m_invmgr, other.count,
										GUIInventoryList::ItemSpec(s.inventoryloc, s.listname, i, {0, 0}),
										to.inventoryloc, to.listname);
							}
						}
					}
				} else if (button == Left && (empty || match)) {
					setLeftDragging(true);
					m_left_drag_stack = held_item;
					m_left_drag_amount = m_selected_amount;
					m_left_drag_stacks.assign(1, {s, s_item});
				} else if (identical) {
					if (button == WheelUp)
						m_selected_amount -= std::min<u16>(m_selected_amount, 1);
					else if (button == WheelDown) {
						if (m_selected_amount < s_count)
							++m_selected_amount;
					} else
						m_selected_amount -= static_cast<u16>(std::min<u32>(m_selected_amount, amount));
				} else {
					move_amount = amount;
				}
			}
		}
	} else if (release) {
		if (m_held_mouse_button == None || m_held_mouse_button == button) {
			m_held_mouse_button = None;
			if (m_selected_dragging && m_selected_item) {
				if (s.isValid() && !identical && (empty || match))
					move_amount = m_selected_amount;
				else if (outside)
					drop_amount = m_selected_amount;
			}
			m_selected_dragging = false;

			if (button == Left && m_left_dragging) {
				const auto reached = m_left_drag_stacks;
				setLeftDragging(false);
				if (reached.size() >= 2 && m_selected_item) {
					// The preview shows the outcome already; it is put back
					// before the moves go, or the client's own application of
					// each move would count it twice.
					std::vector<std::pair<GUIInventoryList::ItemSpec, u16>> moves;
					for (const auto &[slot, before] : reached) {
						if (slot == *m_selected_item)
							continue;
						InventoryList *list = findList(m_invmgr, slot.inventoryloc, slot.listname);
						if (!list || static_cast<u32>(slot.i) >= list->getSize())
							continue;
						const u16 now = list->getItem(slot.i).count;
						if (now > before.count)
							moves.emplace_back(slot, now - before.count);
						list->changeItem(slot.i, before);
					}
					if (list_selected)
						list_selected->changeItem(m_selected_item->i, m_left_drag_stack);
					for (const auto &[slot, count] : moves)
						handMove(m_invmgr, count, *m_selected_item, slot);
				} else if (identical) {
					m_selected_amount = 0;
				} else if (s.isValid()) {
					move_amount = m_selected_amount;
				}
			}
		}
	} else if (mouse && kind == EMIE_MOUSE_MOVED && s.isValid() && s.listname != "craftpreview") {
		const u8 held = m_held_mouse_button;
		if (!m_selected_item && shift) {
			if (held == Left)
				shift_move_amount = s_count;
			else if (held == Right)
				shift_move_amount = 1;
			else if (held == Middle)
				shift_move_amount = std::min<u32>(s_count, 10);
		} else if (!m_selected_item && held == Left) {
			m_selected_item = std::make_unique<GUIInventoryList::ItemSpec>(s);
			m_selected_amount = s_count;
			m_selected_dragging = true;
		} else if (m_selected_item && held == Left) {
			const bool reached = std::any_of(m_left_drag_stacks.begin(), m_left_drag_stacks.end(),
					[&](const auto &entry) { return entry.first == s; });
			if ((empty || match) && m_left_dragging && m_left_drag_stacks.size() < m_left_drag_amount &&
					!reached) {
				m_left_drag_stacks.emplace_back(s, s_item);
			} else if (m_selected_dragging && match && !identical) {
				pickup_amount = s_count;
			}
		} else if (m_selected_item && (held == Right || held == Middle) && (empty || match) &&
				!m_selected_dragging) {
			move_amount = held == Right ? 1 : std::min<u32>(m_selected_amount, 10);
		}
	}

	// The preview of a spread, redone from its start after every event.
	if (m_left_dragging && m_left_drag_stacks.size() >= 2)
		previewSpread();

	bool dropped = false;
	if (move_amount > 0 && m_selected_item && s.isValid() && list_selected) {
		const ItemStack source = list_selected->getItem(m_selected_item->i);
		const u16 n = static_cast<u16>(std::min<u32>(move_amount, source.count));
		if (n > 0) {
			ItemStack into = list_s->getItem(s.i);
			const ItemStack leftover = into.addItem(source.peekItem(n), list_s->getItemDefManager());
			if (leftover.count == n && leftover.name == source.name) {
				// Nothing fits: the two stacks change places, and the one
				// that comes back is shown held until it has arrived.
				if (m_selected_swap.empty()) {
					m_selected_dragging = false;
					m_selected_swap = s_item;
					handMove(m_invmgr, n, *m_selected_item, s);
				}
			} else {
				const u16 moved = n - leftover.count;
				m_selected_amount -= std::min(m_selected_amount, moved);
				if (moved != 0)
					handMove(m_invmgr, moved, *m_selected_item, s);
			}
		}
	} else if (pickup_amount > 0 && m_selected_item && match && list_selected) {
		const u16 n = static_cast<u16>(std::min<u32>(pickup_amount, s_count));
		ItemStack held = list_selected->getItem(m_selected_item->i);
		const ItemStack leftover = held.addItem(s_item.peekItem(n), list_selected->getItemDefManager());
		const u16 taken = n - leftover.count;
		if (taken > 0) {
			m_selected_amount = static_cast<u16>(std::min<u32>(m_selected_amount + taken, 0xFFFF));
			handMove(m_invmgr, taken, s, *m_selected_item);
		}
	} else if (shift_move_amount > 0 && m_inventory_rings.size() >= 2 && s.isValid()) {
		const s16 next = getNextInventoryRing(s.inventoryloc, s.listname);
		if (next >= 0) {
			const ListRingSpec &to = m_inventory_rings[next];
			const u16 n = static_cast<u16>(std::min<u32>(shift_move_amount, s_count));
			if (n != 0 && findList(m_invmgr, to.inventoryloc, to.listname))
				handMoveSomewhere(m_invmgr, n, s, to.inventoryloc, to.listname);
		}
	} else if (drop_amount > 0 && m_selected_item && list_selected) {
		const u16 n = static_cast<u16>(std::min<u32>(drop_amount, list_selected->getItem(m_selected_item->i).count));
		m_selected_amount -= std::min(m_selected_amount, n);
		infostream << "Handing IAction::Drop to manager" << std::endl;
		auto *a = new IDropAction();
		a->count = n;
		a->from_inv = m_selected_item->inventoryloc;
		a->from_list = m_selected_item->listname;
		a->from_i = static_cast<s16>(m_selected_item->i);
		m_invmgr->inventoryAction(a);
		dropped = true;
	} else if (craft_amount > 0 && s.isValid() &&
			(!m_selected_item || m_selected_item->i == -1 || m_selected_item->listname == "craftresult")) {
		infostream << "Handing IACTION_CRAFT to manager" << std::endl;
		auto *a = new ICraftAction();
		a->count = static_cast<u16>(std::min<u32>(craft_amount, 0xFFFF));
		a->craft_inv = s.inventoryloc;
		m_invmgr->inventoryAction(a);
	}

	// Clean up.
	if (m_selected_amount == 0 && !m_left_dragging) {
		m_selected_swap.clear();
		releaseSelectedItem();
	}
	m_old_pointer = m_pointer;
	return dropped;
}

void GUIFormSpecMenu::drawSelectedItem()
{
	video::IVideoDriver *driver = Environment->getVideoDriver();
	if (!m_selected_item) {
		// Nothing held: the held kind's turning starts again next time.
		drawItemStack(driver, m_font, ItemStack(), core::rect<s32>(0, 0, 0, 0), nullptr, itemMeshClient(),
				ROTATE_DRAGGED, v3s16(0, 0, 0), v3s16(0, 100, 0));
		return;
	}
	IItemMeshClient *client = itemMeshClient();
	InventoryList *list = findList(m_invmgr, m_selected_item->inventoryloc, m_selected_item->listname);
	// The drawing pass released a held slot that is gone; one gone since
	// is left undrawn rather than read. Without the client's textures
	// there is nothing to draw it with.
	if (!client || !list || static_cast<u32>(m_selected_item->i) >= list->getSize())
		return;
	ItemStack stack = m_selected_swap.empty() ? list->getItem(m_selected_item->i) : m_selected_swap;
	stack.count = m_selected_amount;
	const core::rect<s32> rect = heldItemRect(m_pointer, m_selected_item->slotsize, driver->getViewPort());
	drawItemStack(driver, m_font, stack, rect, nullptr, client, ROTATE_DRAGGED, v3s16(0, 0, 0), v3s16(0, 100, 0));
}
