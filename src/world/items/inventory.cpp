#include "world/items/inventory.h"

#include <algorithm>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>
#include <unordered_set>

#include "base/encoding/serialize.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "world/common/legacy_content_ids.h"
#include "world/common/name_id_mapping.h"
#include "world/items/itemdef.h"

namespace
{

// Old item strings name nodes by number; numbers above this never existed.
constexpr u16 MAX_LEGACY_MATERIAL = 4095;

// The map format whose renumbering the oldest item strings also use.
constexpr u8 LEGACY_MATERIAL_FORMAT = 19;

const NameIdMapping &legacyNameIdMapping()
{
	static const NameIdMapping mapping = [] {
		NameIdMapping m;
		content_mapnode_get_name_id_mapping(&m);
		return m;
	}();
	return mapping;
}

const std::string &resolveAlias(const std::string &name, const IItemDefManager *itemdef)
{
	return itemdef ? itemdef->getAlias(name) : name;
}

// The text up to the next space, which is consumed; the rest at the end.
std::string readWord(std::istream &is)
{
	std::string word;
	std::getline(is, word, ' ');
	return word;
}

// The legacy forms "node", "craft", "tool" and their old names: a name,
// bare or in double quotes, then one number.
void readLegacyNamedItem(std::istream &is, std::string &name, s32 &number)
{
	std::string all;
	std::getline(is, all, '\n');
	size_t pos;
	const size_t quote = all.find('"');
	if (quote != std::string::npos && quote + 1 < all.size()) {
		size_t end = all.find('"', quote + 1);
		if (end == std::string::npos)
			end = all.size();
		name = all.substr(quote + 1, end - quote - 1);
		pos = std::min(end + 1, all.size());
	} else {
		size_t end = all.find(' ');
		if (end == std::string::npos)
			end = all.size();
		name = all.substr(0, end);
		pos = end;
	}
	while (pos < all.size() && all[pos] == ' ')
		pos++;
	number = leading_s32(trim(std::string_view(all).substr(pos)));
}

// The four image getters: the definition's image with its name replaced
// by the metadata value of `key` when there is one.
ItemImageDef imageWithOverride(const ItemImageDef &def_image,
		const ItemStackMetadata &metadata, const std::string &key)
{
	ItemImageDef image = def_image;
	std::string place;
	const std::string &name = metadata.getString(key, &place);
	if (!name.empty())
		image.name = name;
	return image;
}

} // namespace

/*
	ItemStack
*/

ItemStack::ItemStack(const std::string &name_, u16 count_, u16 wear_,
		const IItemDefManager *itemdef) :
	name(resolveAlias(name_, itemdef)), count(count_), wear(wear_)
{
	if (name.empty() || count == 0)
		clear();
	else if (itemdef && itemdef->get(name).type == ITEM_TOOL)
		count = 1;
}

void ItemStack::serialize(std::ostream &os, bool serialize_meta) const
{
	if (empty())
		return;

	int parts = 1;
	if (count != 1)
		parts = 2;
	if (wear != 0)
		parts = 3;
	if (!metadata.empty())
		parts = 4;

	os << serializeJsonStringIfNeeded(name);
	if (parts >= 2)
		os << ' ' << count;
	if (parts >= 3)
		os << ' ' << wear;
	if (parts >= 4) {
		os << ' ';
		if (serialize_meta)
			metadata.serialize(os);
		else
			os << "<metadata size=" << metadata.size() << '>';
	}
}

std::string ItemStack::getItemString(bool include_meta) const
{
	std::ostringstream os(std::ios::binary);
	serialize(os, include_meta);
	return os.str();
}

void ItemStack::deSerialize(std::istream &is, const IItemDefManager *itemdef)
{
	clear();

	name = deSerializeJsonStringIfNeeded(is);
	// The name ends at a single space or the end of the text.
	if (!readWord(is).empty())
		throw SerializationError("Unexpected text after item name");

	if (name == "MaterialItem" || name == "MaterialItem2") {
		u16 material = 0;
		is >> material;
		u16 material_count = 0;
		is >> material_count;
		if (name == "MaterialItem")
			material = mapnode_translate_to_internal(material, LEGACY_MATERIAL_FORMAT);
		if (material > MAX_LEGACY_MATERIAL)
			throw SerializationError("Too large material number");
		if (!legacyNameIdMapping().getName(material, name))
			name = "unknown_block";
		name = resolveAlias(name, itemdef);
		count = material_count;
	} else if (name == "node" || name == "NodeItem" || name == "MaterialItem3" ||
			name == "craft" || name == "CraftItem") {
		s32 number;
		readLegacyNamedItem(is, name, number);
		name = resolveAlias(name, itemdef);
		count = (u16)number;
		if (count == 0)
			count = 1;
	} else if (name == "tool" || name == "ToolItem") {
		s32 number;
		readLegacyNamedItem(is, name, number);
		name = resolveAlias(name, itemdef);
		count = 1;
		wear = (u16)number;
	} else if (name == "MBOItem") {
		throw SerializationError("MBOItem not supported anymore");
	} else {
		if (name.empty() && !is.eof()) {
			warningstream << "Empty name with trailing characters passed to "
					"ItemStack. In a future engine version, this will result "
					"in an error." << std::endl;
		}
		name = resolveAlias(name, itemdef);

		const std::string count_text = readWord(is);
		if (count_text.empty()) {
			count = 1;
		} else {
			size_t end;
			const std::optional<s64> value = parse_leading_int(count_text, &end);
			if (!value || end != count_text.size()) {
				count = 1;
				warningstream << "Failed to parse stack size '" << count_text
						<< "' (name='" << name << "'). In a future engine "
						"version, this will result in an error." << std::endl;
			} else {
				const s32 n = (s32)std::clamp<s64>(*value,
						std::numeric_limits<s32>::min(),
						std::numeric_limits<s32>::max());
				count = (u16)n;
				if (n < 0 || n > (s32)std::numeric_limits<u16>::max()) {
					warningstream << "Out-of bounds stack count '" << count_text
							<< "' (name='" << name << "')." << std::endl;
				}
			}

			const std::string wear_text = readWord(is);
			if (!wear_text.empty()) {
				wear = (u16)leading_s32(wear_text);
				metadata.deSerialize(is);
			}
		}
	}

	if (name.empty() || count == 0)
		clear();
	else if (itemdef && itemdef->get(name).type == ITEM_TOOL)
		count = 1;
}

void ItemStack::deSerialize(const std::string &s, const IItemDefManager *itemdef)
{
	std::istringstream is(s, std::ios::binary);
	deSerialize(is, itemdef);
}

const ItemDefinition &ItemStack::getDefinition(const IItemDefManager *itemdef) const
{
	return itemdef->get(name);
}

bool ItemStack::isKnown(const IItemDefManager *itemdef) const
{
	return itemdef->isKnown(name);
}

u16 ItemStack::getStackMax(const IItemDefManager *itemdef) const
{
	return itemdef->get(name).stack_max;
}

std::string ItemStack::getDescription(const IItemDefManager *itemdef) const
{
	std::string place;
	std::string desc = metadata.getString("description", &place);
	if (desc.empty())
		desc = getDefinition(itemdef).description;
	return desc.empty() ? name : desc;
}

std::string ItemStack::getShortDescription(const IItemDefManager *itemdef) const
{
	std::string place;
	std::string desc = metadata.getString("short_description", &place);
	if (desc.empty())
		desc = getDefinition(itemdef).short_description;
	if (!desc.empty())
		return desc;
	desc = getDescription(itemdef);
	return desc.substr(0, desc.find('\n'));
}

ItemImageDef ItemStack::getInventoryImage(const IItemDefManager *itemdef) const
{
	return imageWithOverride(getDefinition(itemdef).inventory_image, metadata,
			"inventory_image");
}

ItemImageDef ItemStack::getInventoryOverlay(const IItemDefManager *itemdef) const
{
	return imageWithOverride(getDefinition(itemdef).inventory_overlay, metadata,
			"inventory_overlay");
}

ItemImageDef ItemStack::getWieldImage(const IItemDefManager *itemdef) const
{
	return imageWithOverride(getDefinition(itemdef).wield_image, metadata,
			"wield_image");
}

ItemImageDef ItemStack::getWieldOverlay(const IItemDefManager *itemdef) const
{
	return imageWithOverride(getDefinition(itemdef).wield_overlay, metadata,
			"wield_overlay");
}

v3f ItemStack::getWieldScale(const IItemDefManager *itemdef) const
{
	std::string place;
	const std::optional<v3f> scale =
			str_to_v3f(metadata.getString("wield_scale", &place));
	return scale ? *scale : getDefinition(itemdef).wield_scale;
}

const ToolCapabilities &ItemStack::getToolCapabilities(
		const IItemDefManager *itemdef, const ItemStack *hand) const
{
	if (const auto &own = metadata.getToolCapabilitiesOverride())
		return *own;
	if (const ToolCapabilities *caps = getDefinition(itemdef).tool_capabilities.get())
		return *caps;
	if (hand) {
		if (const auto &hand_own = hand->metadata.getToolCapabilitiesOverride())
			return *hand_own;
		if (const ToolCapabilities *caps = hand->getDefinition(itemdef).tool_capabilities.get())
			return *caps;
	}
	if (const ToolCapabilities *caps = itemdef->get("").tool_capabilities.get())
		return *caps;
	// Item definition managers always give the hand capabilities; this
	// only keeps a manager without them from crashing us.
	static const ToolCapabilities defaults;
	return defaults;
}

std::optional<WearBarParams> ItemStack::getWearBarParams(
		const IItemDefManager *itemdef) const
{
	if (const auto &own = metadata.getWearBarParamsOverride())
		return own;
	return getDefinition(itemdef).wear_bar_params;
}

bool ItemStack::addWear(s32 amount, const IItemDefManager *itemdef)
{
	if (getDefinition(itemdef).type != ITEM_TOOL)
		return false;
	if (amount > 65535 - (s32)wear)
		clear();
	else if (amount < -(s32)wear)
		wear = 0;
	else
		wear = (u16)(wear + amount);
	return true;
}

u16 ItemStack::freeSpace(const IItemDefManager *itemdef) const
{
	const u16 max = getStackMax(itemdef);
	return count >= max ? 0 : (u16)(max - count);
}

ItemStack ItemStack::addItem(ItemStack newitem, const IItemDefManager *itemdef)
{
	if (newitem.empty())
		return newitem;
	if (empty()) {
		*this = std::move(newitem);
		return ItemStack();
	}
	// Wear is not compared: the receiving stack keeps its own.
	if (newitem.name != name || newitem.metadata != metadata)
		return newitem;
	const u16 free = freeSpace(itemdef);
	if (newitem.count <= free) {
		add(newitem.count);
		return ItemStack();
	}
	add(free);
	newitem.remove(free);
	return newitem;
}

bool ItemStack::itemFits(ItemStack newitem, ItemStack *restitem,
		const IItemDefManager *itemdef) const
{
	if (!newitem.empty() && empty()) {
		newitem.clear();
	} else if (!newitem.empty() && newitem.name == name &&
			newitem.metadata == metadata) {
		const u16 free = freeSpace(itemdef);
		if (newitem.count <= free)
			newitem.clear();
		else
			newitem.remove(free);
	}
	const bool fits = newitem.empty();
	if (restitem)
		*restitem = std::move(newitem);
	return fits;
}

bool ItemStack::stacksWith(const ItemStack &other) const
{
	return name == other.name && wear == other.wear && metadata == other.metadata;
}

ItemStack ItemStack::takeItem(u32 takecount)
{
	if (takecount == 0 || empty())
		return ItemStack();
	ItemStack result = *this;
	if (takecount < count) {
		result.count = (u16)takecount;
		count -= (u16)takecount;
	} else {
		clear();
	}
	return result;
}

ItemStack ItemStack::peekItem(u32 peekcount) const
{
	if (peekcount == 0 || empty())
		return ItemStack();
	ItemStack result = *this;
	if (peekcount < count)
		result.count = (u16)peekcount;
	return result;
}

bool ItemStack::operator==(const ItemStack &other) const
{
	return name == other.name && count == other.count && wear == other.wear &&
			metadata == other.metadata;
}

/*
	InventoryList
*/

InventoryList::InventoryList(const std::string &name, u32 size,
		IItemDefManager *itemdef) :
	m_items(size), m_name(name), m_size(size), m_itemdef(itemdef)
{}

InventoryList::InventoryList(const InventoryList &other) :
	m_items(other.m_items),
	m_name(other.m_name),
	m_size(other.m_size),
	m_width(other.m_width),
	m_itemdef(other.m_itemdef)
{}

InventoryList &InventoryList::operator=(const InventoryList &other)
{
	checkResizeLock();
	if (this != &other)
		m_items = other.m_items;
	m_size = other.m_size;
	m_width = other.m_width;
	m_name = other.m_name;
	m_itemdef = other.m_itemdef;
	return *this;
}

void InventoryList::setName(const std::string &name)
{
	m_name = name;
	setModified();
}

void InventoryList::setSize(u32 newsize)
{
	if (newsize == m_size)
		return;
	if (newsize < m_size)
		checkResizeLock();
	m_items.resize(newsize);
	m_size = newsize;
	setModified();
}

void InventoryList::setWidth(u32 newwidth)
{
	m_width = newwidth;
	setModified();
}

u32 InventoryList::getUsedSlots() const
{
	u32 used = 0;
	for (const ItemStack &item : m_items) {
		if (!item.empty())
			used++;
	}
	return used;
}

const ItemStack &InventoryList::getItem(u32 i) const
{
	sanity_check(i < m_size);
	return m_items[i];
}

ItemStack &InventoryList::getItem(u32 i)
{
	sanity_check(i < m_size);
	return m_items[i];
}

ItemStack InventoryList::changeItem(u32 i, const ItemStack &newitem)
{
	if (i >= m_size)
		return newitem;
	ItemStack olditem = m_items[i];
	if (olditem == newitem)
		return olditem;
	m_items[i] = newitem;
	setModified();
	return olditem;
}

void InventoryList::clearItems()
{
	for (ItemStack &item : m_items)
		item.clear();
	setModified();
}

void InventoryList::serialize(std::ostream &os, bool incremental) const
{
	os << "Width " << m_width << '\n';
	for (const ItemStack &item : m_items) {
		if (item.empty()) {
			os << "Empty";
		} else {
			os << "Item ";
			item.serialize(os, true);
		}
		os << '\n';
	}
	os << "EndInventoryList\n";
}

ItemStack InventoryList::addItem(const ItemStack &newitem_)
{
	ItemStack newitem = newitem_;
	if (newitem.empty())
		return newitem;
	// Existing stacks first, so that items gather instead of spreading.
	for (const bool to_empty : {false, true}) {
		for (u32 i = 0; i < m_items.size(); i++) {
			if (m_items[i].empty() != to_empty)
				continue;
			newitem = addItem(i, newitem);
			if (newitem.empty())
				return newitem;
		}
	}
	return newitem;
}

ItemStack InventoryList::addItem(u32 i, const ItemStack &newitem)
{
	if (i >= m_size)
		return newitem;
	ItemStack leftover = m_items[i].addItem(newitem, m_itemdef);
	if (leftover != newitem)
		setModified();
	return leftover;
}

bool InventoryList::itemFits(u32 i, const ItemStack &newitem, ItemStack *restitem) const
{
	if (i >= m_size) {
		if (restitem)
			*restitem = newitem;
		return false;
	}
	return m_items[i].itemFits(newitem, restitem, m_itemdef);
}

bool InventoryList::roomForItem(const ItemStack &item_) const
{
	ItemStack item = item_;
	ItemStack leftover;
	for (u32 i = 0; i < m_items.size(); i++) {
		if (itemFits(i, item, &leftover))
			return true;
		item = leftover;
	}
	return false;
}

bool InventoryList::containsItem(const ItemStack &item, bool match_meta) const
{
	u32 count = item.count;
	if (count == 0)
		return true;
	for (auto i = m_items.rbegin(); i != m_items.rend(); ++i) {
		if (i->name != item.name || (match_meta && i->metadata != item.metadata))
			continue;
		if (i->count >= count)
			return true;
		count -= i->count;
	}
	return false;
}

ItemStack InventoryList::removeItem(const ItemStack &item, bool match_meta)
{
	ItemStack removed;
	for (auto i = m_items.rbegin(); i != m_items.rend(); ++i) {
		if (i->name != item.name || (match_meta && i->metadata != item.metadata))
			continue;
		const ItemStack leftover =
				removed.addItem(i->takeItem(item.count - removed.count), m_itemdef);
		// Stacks that do not merge (other metadata) still count.
		removed.count += leftover.count;
		if (removed.count == item.count)
			break;
	}
	if (!removed.empty())
		setModified();
	return removed;
}

ItemStack InventoryList::takeItem(u32 i, u32 takecount)
{
	if (i >= m_size)
		return ItemStack();
	ItemStack taken = m_items[i].takeItem(takecount);
	if (!taken.empty())
		setModified();
	return taken;
}

void InventoryList::moveItemSomewhere(u32 i, InventoryList *dest, u32 count)
{
	ItemStack item = count == 0 ? changeItem(i, ItemStack()) : takeItem(i, count);
	if (item.empty())
		return;
	ItemStack leftover = dest->addItem(item);
	if (!leftover.empty()) {
		// Back on top of what stayed, even above the stack size.
		if (i < m_size)
			leftover.add(m_items[i].count);
		changeItem(i, leftover);
	}
}

ItemStack InventoryList::moveItem(u32 i, InventoryList *dest, u32 dest_i,
		u32 count, bool swap_if_needed, bool *did_swap)
{
	if (this == dest && i == dest_i)
		return ItemStack();

	ItemStack moving = count == 0 ? changeItem(i, ItemStack()) : takeItem(i, count);
	ItemStack leftover = dest->addItem(dest_i, moving);
	if (!leftover.empty()) {
		moving.remove(leftover.count);
		if (i < m_size)
			leftover.add(m_items[i].count);
		changeItem(i, leftover);

		if (swap_if_needed && moving.empty()) {
			if (did_swap)
				*did_swap = true;
			moving = changeItem(i, ItemStack());
			changeItem(i, dest->changeItem(dest_i, moving));
		}
	}
	return moving;
}

void InventoryList::checkResizeLock() const
{
	if (m_resize_locks == 0)
		return;
	throw BaseException("InventoryList '" + m_name +
			"' is currently in use and cannot be deleted or resized.");
}

/*
	Inventory
*/

namespace
{

// The first word of a line (up to its first space) and the rest after it.
std::pair<std::string_view, std::string_view> splitFirstWord(std::string_view line)
{
	const size_t space = line.find(' ');
	if (space == std::string_view::npos)
		return {line, {}};
	return {line.substr(0, space), line.substr(space + 1)};
}

// A decimal u32 at the start of text, after blanks; nothing when there is
// none or it is negative or too large.
std::optional<u32> readU32Text(std::string_view text)
{
	const std::optional<s64> v = parse_leading_int(text);
	if (!v || *v < 0 || *v > (s64)std::numeric_limits<u32>::max())
		return std::nullopt;
	return (u32)*v;
}

// Reads a list body after its "List" line, up to "EndInventoryList".
void readListBody(std::istream &is, InventoryList &list, IItemDefManager *itemdef)
{
	list.setModified();
	list.setWidth(0);
	const u32 size = list.getSize();
	u32 j = 0;
	std::string line;
	for (;;) {
		if (!is.good()) {
			throw SerializationError("Malformatted inventory list. list=" +
					list.getName() + ", read " + std::to_string(j) + " of " +
					std::to_string(size) + " ItemStacks.\n");
		}
		std::getline(is, line, '\n');
		const auto [word, rest] = splitFirstWord(line);
		if (word == "EndInventoryList" || word == "end") {
			for (; j < size; j++)
				list.changeItem(j, ItemStack());
			return;
		} else if (word == "Width") {
			const std::optional<u32> width = readU32Text(rest);
			if (!width)
				throw SerializationError("incorrect width property");
			list.setWidth(*width);
		} else if (word == "Item" || word == "Empty") {
			if (j >= size)
				throw SerializationError("too many items");
			ItemStack item;
			if (word == "Item")
				item.deSerialize(std::string(rest), itemdef);
			list.changeItem(j++, item);
		} else if (word == "Keep") {
			j++;
		}
	}
}

} // namespace

Inventory::Inventory(IItemDefManager *itemdef) : m_itemdef(itemdef) {}

Inventory::Inventory(const Inventory &other) : m_itemdef(other.m_itemdef)
{
	*this = other;
}

Inventory &Inventory::operator=(const Inventory &other)
{
	if (this == &other)
		return *this;
	clear();
	m_itemdef = other.m_itemdef;
	m_slot_limit = other.m_slot_limit;
	m_lists.reserve(other.m_lists.size());
	for (const auto &list : other.m_lists)
		m_lists.push_back(std::make_unique<InventoryList>(*list));
	m_modified = true;
	return *this;
}

Inventory::~Inventory()
{
	// Lists are only locked while an action on them runs; an inventory
	// destroyed under one is a bug elsewhere, which must not escape here.
	for (const auto &list : m_lists) {
		try {
			list->checkResizeLock();
		} catch (const BaseException &e) {
			errorstream << "~Inventory(): " << e.what() << std::endl;
		}
	}
}

void Inventory::clear()
{
	for (const auto &list : m_lists)
		list->checkResizeLock();
	m_lists.clear();
	m_modified = true;
}

InventoryList *Inventory::addList(const std::string &name, u32 size)
{
	m_modified = true;
	if (InventoryList *list = findList(name)) {
		list->setSize(size);
		list->clearItems();
		return list;
	}
	if (name.find(' ') != std::string::npos)
		return nullptr;
	m_lists.push_back(std::make_unique<InventoryList>(name, size, m_itemdef));
	return m_lists.back().get();
}

InventoryList *Inventory::findList(const std::string &name) const
{
	for (const auto &list : m_lists) {
		if (list->getName() == name)
			return list.get();
	}
	return nullptr;
}

InventoryList *Inventory::getList(const std::string &name)
{
	return findList(name);
}

const InventoryList *Inventory::getList(const std::string &name) const
{
	return findList(name);
}

bool Inventory::deleteList(const std::string &name)
{
	const auto it = std::find_if(m_lists.begin(), m_lists.end(),
			[&](const auto &list) { return list->getName() == name; });
	if (it == m_lists.end())
		return false;
	(*it)->checkResizeLock();
	m_modified = true;
	m_lists.erase(it);
	return true;
}

void Inventory::serialize(std::ostream &os, bool incremental) const
{
	for (const auto &list : m_lists) {
		if (incremental && !list->checkModified()) {
			os << "KeepList " << list->getName() << '\n';
		} else {
			os << "List " << list->getName() << ' ' << list->getSize() << '\n';
			list->serialize(os, incremental);
		}
	}
	os << "EndInventory\n";
}

void Inventory::deSerialize(std::istream &is)
{
	std::unordered_set<const InventoryList *> named;
	u64 named_slots = 0;
	std::string line;
	while (is.good()) {
		std::getline(is, line, '\n');
		const auto [word, rest] = splitFirstWord(line);

		if (word == "EndInventory" || word == "end") {
			// Checked for every list before any goes: an action may be
			// holding one of them.
			for (const auto &list : m_lists) {
				if (named.count(list.get()) == 0)
					list->checkResizeLock();
			}
			const auto removed = std::remove_if(m_lists.begin(), m_lists.end(),
					[&](const auto &list) { return named.count(list.get()) == 0; });
			if (removed != m_lists.end()) {
				m_lists.erase(removed, m_lists.end());
				m_modified = true;
			}
			return;
		} else if (word == "List") {
			const auto [name_view, size_text] = splitFirstWord(rest);
			const std::string name(name_view);
			// A missing or malformed size reads as 0.
			const s64 size = std::max<s64>(parse_leading_int(size_text).value_or(0), 0);
			if (size > INVENTORY_LIST_MAX_SIZE) {
				throw SerializationError("Inventory list '" + name + "': " +
						std::to_string(size) + " slots, more than the maximum of " +
						std::to_string(INVENTORY_LIST_MAX_SIZE));
			}
			named_slots += (u64)size;
			if (named_slots > m_slot_limit) {
				throw DataLimitError("Inventory: its lists ask for " +
						std::to_string(named_slots) + " slots or more, beyond the limit of " +
						std::to_string(m_slot_limit));
			}
			if (InventoryList *list = findList(name)) {
				list->setSize((u32)size);
				readListBody(is, *list, m_itemdef);
				named.insert(list);
			} else {
				auto fresh = std::make_unique<InventoryList>(name, (u32)size, m_itemdef);
				readListBody(is, *fresh, m_itemdef);
				named.insert(fresh.get());
				m_lists.push_back(std::move(fresh));
				m_modified = true;
			}
		} else if (word == "KeepList") {
			const std::string name(splitFirstWord(rest).first);
			if (const InventoryList *list = findList(name)) {
				named.insert(list);
				named_slots += list->getSize();
			} else {
				errorstream << "Inventory::deSerialize(): Tried to keep list '"
						<< name << "' which is non-existent." << std::endl;
			}
		}
	}
	throw SerializationError("Malformatted inventory (damaged?). " +
			std::to_string(m_lists.size()) + " lists read.\n");
}

u64 Inventory::slotCount() const
{
	u64 slots = 0;
	for (const auto &list : m_lists)
		slots += list->getSize();
	return slots;
}

bool Inventory::checkModified() const
{
	if (m_modified)
		return true;
	for (const auto &list : m_lists) {
		if (list->checkModified())
			return true;
	}
	return false;
}

void Inventory::setModified(bool dirty)
{
	m_modified = dirty;
	if (!dirty) {
		for (auto &list : m_lists)
			list->setModified(false);
	}
}
