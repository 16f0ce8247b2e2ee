// Item stacks, inventory lists and inventories, and their text forms.
//
// An ItemStack is a value: some identical items of one name with one wear
// and one metadata store; everything else about the item (stack size,
// description, tool capabilities) is looked up in the item definitions when
// needed. Its one-line item string is what inventories, recipes and scripts
// store. An InventoryList is a named row of slots with the operations that
// inventory actions are built from; an Inventory is an ordered set of lists
// with a line-oriented text format, in which players, node metadata and
// server messages carry whole inventories.
//
// Lists carry a resize lock: while an inventory action calls into game
// scripts it holds the lock of the lists it works on, and anything that
// would shrink, replace or delete such a list throws instead of leaving the
// action with a dangling list.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/system/types.h"
#include "world/items/item_stack_metadata.h"

class IItemDefManager;
struct ItemDefinition;
struct ItemImageDef;

// Lists read from text may have at most this many slots: a size from a
// player file, a map block or a server message must not make us allocate
// billions of stacks.
constexpr u32 INVENTORY_LIST_MAX_SIZE = 65535;

struct ItemStack
{
	ItemStack() = default;
	// The name goes through the aliases. An empty name or a count of 0
	// gives the empty stack; a tool gets count 1. itemdef may be null:
	// then neither rule that needs definitions applies.
	ItemStack(const std::string &name, u16 count, u16 wear,
			const IItemDefManager *itemdef);

	bool empty() const { return count == 0; }
	// The canonical empty stack.
	void clear()
	{
		name.clear();
		count = 0;
		wear = 0;
		metadata.clear();
	}
	void add(u16 n) { count += n; }
	// Clears the stack when nothing is left.
	void remove(u16 n)
	{
		count -= n;
		if (count == 0)
			clear();
	}

	// The item string: name, then count, wear and metadata as far as they
	// differ from 1, 0 and empty. Without serialize_meta the metadata is
	// written as "<metadata size=N>", for logs.
	void serialize(std::ostream &os, bool serialize_meta = true) const;
	std::string getItemString(bool include_meta = true) const;

	// Replaces the whole stack with the one an item string describes, old
	// forms included. itemdef may be null: no alias is resolved and the
	// tool rule is not applied. Throws SerializationError; counts that do
	// not parse or fit are warned about, not refused.
	void deSerialize(std::istream &is, const IItemDefManager *itemdef = nullptr);
	void deSerialize(const std::string &s, const IItemDefManager *itemdef = nullptr);

	// Definition look-ups; metadata values take precedence where it can
	// override them.
	const ItemDefinition &getDefinition(const IItemDefManager *itemdef) const;
	bool isKnown(const IItemDefManager *itemdef) const;
	u16 getStackMax(const IItemDefManager *itemdef) const;
	std::string getDescription(const IItemDefManager *itemdef) const;
	std::string getShortDescription(const IItemDefManager *itemdef) const;
	ItemImageDef getInventoryImage(const IItemDefManager *itemdef) const;
	ItemImageDef getInventoryOverlay(const IItemDefManager *itemdef) const;
	ItemImageDef getWieldImage(const IItemDefManager *itemdef) const;
	ItemImageDef getWieldOverlay(const IItemDefManager *itemdef) const;
	v3f getWieldScale(const IItemDefManager *itemdef) const;

	// The first of: this stack's override, its definition's capabilities,
	// the hand stack's override and definition (hand may be null), the
	// capabilities of the hand item "".
	const ToolCapabilities &getToolCapabilities(const IItemDefManager *itemdef,
			const ItemStack *hand = nullptr) const;
	std::optional<WearBarParams> getWearBarParams(const IItemDefManager *itemdef) const;

	// Tools only (false otherwise): wear past 65535 breaks the tool (the
	// stack empties), below 0 it stops at 0.
	bool addWear(s32 amount, const IItemDefManager *itemdef);

	// Adds as much of newitem as fits under the stack size; returns the rest.
	// An empty stack takes newitem whole, whatever its size.
	ItemStack addItem(ItemStack newitem, const IItemDefManager *itemdef);
	// Whether addItem would take all of newitem; restitem (may be null)
	// receives what it would leave.
	bool itemFits(ItemStack newitem, ItemStack *restitem,
			const IItemDefManager *itemdef) const;
	// Same name, wear and metadata.
	bool stacksWith(const ItemStack &other) const;

	// Up to takecount items off this stack.
	ItemStack takeItem(u32 takecount);
	ItemStack peekItem(u32 peekcount) const;

	// Name, count, wear and metadata strings all equal.
	bool operator==(const ItemStack &other) const;
	bool operator!=(const ItemStack &other) const { return !(*this == other); }

	// Already resolved through the aliases; "" for an empty stack.
	std::string name;
	u16 count = 0;
	u16 wear = 0; // 0 new to 65535
	ItemStackMetadata metadata;

private:
	// Items of newitem that fit on top of this non-empty stack.
	u16 freeSpace(const IItemDefManager *itemdef) const;
};

// One named, fixed-size row of item slots inside an Inventory.
class InventoryList
{
public:
	InventoryList(const std::string &name, u32 size, IItemDefManager *itemdef);
	// A copy with the modified flag set and no resize lock.
	InventoryList(const InventoryList &other);
	// Checks the resize lock first; this list's flag and lock stay.
	InventoryList &operator=(const InventoryList &other);

	const std::string &getName() const { return m_name; }
	void setName(const std::string &name);
	u32 getSize() const { return m_size; }
	// New slots are empty; slots beyond a smaller size are dropped.
	// Shrinking checks the resize lock.
	void setSize(u32 newsize);
	u32 getWidth() const { return m_width; }
	void setWidth(u32 newwidth);
	IItemDefManager *getItemDefManager() const { return m_itemdef; }
	u32 getUsedSlots() const;

	// i must be below the size.
	const ItemStack &getItem(u32 i) const;
	ItemStack &getItem(u32 i);
	// Replaces slot i and returns its old content; beyond the size a copy
	// of newitem comes back and nothing changes.
	ItemStack changeItem(u32 i, const ItemStack &newitem);
	void clearItems();

	// The list body of the inventory text format.
	void serialize(std::ostream &os, bool incremental = false) const;

	// Tops up stacks of the same item first, then fills empty slots;
	// returns the leftover.
	ItemStack addItem(const ItemStack &newitem);
	ItemStack addItem(u32 i, const ItemStack &newitem);
	bool itemFits(u32 i, const ItemStack &newitem, ItemStack *restitem = nullptr) const;
	bool roomForItem(const ItemStack &item) const;
	// Count by name (and metadata with match_meta), last slot first; wear
	// is never compared.
	bool containsItem(const ItemStack &item, bool match_meta) const;
	ItemStack removeItem(const ItemStack &item, bool match_meta);
	ItemStack takeItem(u32 i, u32 takecount);

	// Moves count items (0: the whole slot) from slot i to wherever they
	// fit in dest; what does not fit goes back to slot i.
	void moveItemSomewhere(u32 i, InventoryList *dest, u32 count);
	// Moves count items (0: the whole slot) from slot i to slot dest_i of
	// dest. With swap_if_needed, when nothing fits, the two slots swap and
	// *did_swap is set. Returns what went to dest.
	ItemStack moveItem(u32 i, InventoryList *dest, u32 dest_i, u32 count = 0,
			bool swap_if_needed = true, bool *did_swap = nullptr);

	bool checkModified() const { return m_modified; }
	void setModified(bool dirty = true) { m_modified = dirty; }

	// Held by inventory actions while they call into scripts.
	void addResizeLock() { m_resize_locks++; }
	void removeResizeLock() { m_resize_locks--; }
	// Throws BaseException while the resize lock is held.
	void checkResizeLock() const;

private:
	std::vector<ItemStack> m_items;
	std::string m_name;
	u32 m_size;
	u32 m_width = 0;
	IItemDefManager *m_itemdef;
	bool m_modified = true;
	u32 m_resize_locks = 0;
};

// An ordered set of uniquely named lists.
class Inventory
{
public:
	explicit Inventory(IItemDefManager *itemdef);
	Inventory(const Inventory &other);
	// Replaces every list by a copy of the other's; throws while one of
	// this inventory's lists is locked.
	Inventory &operator=(const Inventory &other);
	~Inventory();

	// Deletes every list; throws first when one is locked.
	void clear();
	// Resizes and empties an existing list of that name, else adds one.
	// A name with a space is refused with null.
	InventoryList *addList(const std::string &name, u32 size);
	// The list of that name, or null.
	InventoryList *getList(const std::string &name);
	const InventoryList *getList(const std::string &name) const;
	const std::vector<std::unique_ptr<InventoryList>> &getLists() const
	{
		return m_lists;
	}
	u32 getListCount() const { return (u32)m_lists.size(); }
	// False when there is no such list; throws when it is locked.
	bool deleteList(const std::string &name);

	// The inventory text format; incremental writes unmodified lists as
	// "KeepList" lines.
	void serialize(std::ostream &os, bool incremental = false) const;
	// Reads the inventory text format. Lists the text names again keep
	// their objects; lists it does not name are deleted. Throws
	// SerializationError, keeping what was read before the error; a text
	// whose lists together ask for more slots than the slot limit throws
	// DataLimitError before that list is made or resized.
	void deSerialize(std::istream &is);

	// The most slots deSerialize lets the lists of one text ask for
	// together. Peers' texts are bounded: a few bytes may ask for 65,535
	// slots a list. Copies keep the limit.
	static constexpr u64 NO_SLOT_LIMIT = ~(u64)0;
	void setSlotLimit(u64 slots) { m_slot_limit = slots; }
	// The slots of all lists.
	u64 slotCount() const;

	// True when lists were added, deleted or replaced, or a list changed.
	bool checkModified() const;
	// Setting marks the inventory; clearing clears every list too.
	void setModified(bool dirty = true);

private:
	InventoryList *findList(const std::string &name) const;

	std::vector<std::unique_ptr<InventoryList>> m_lists;
	IItemDefManager *m_itemdef;
	bool m_modified = true;
	u64 m_slot_limit = NO_SLOT_LIMIT;
};
