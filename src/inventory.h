// Item stacks, inventory lists and inventories: the parts that node
// metadata, players and item definitions rely on. The text format of
// inventories and the stack operations (adding, taking, moving, wear)
// are not here yet; those entry points report that they are not available.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "irrlichttypes.h"

class IItemDefManager;

// A number of identical items of one name with one wear value.
struct ItemStack
{
	ItemStack() = default;

	bool empty() const { return count == 0; }
	void clear()
	{
		name.clear();
		count = 0;
		wear = 0;
	}

	// The item string. Written by the item stack issue; until then only
	// the empty stack, whose item string is empty, converts, and any other
	// stack reports that item strings are not available yet.
	void serialize(std::ostream &os, bool serialize_meta = true) const;
	std::string getItemString(bool include_meta = true) const;
	// Replaces the whole stack; itemdef may be null.
	void deSerialize(const std::string &s, IItemDefManager *itemdef = nullptr);

	// "" for an empty stack.
	std::string name;
	u16 count = 0;
	u16 wear = 0; // 0 new to 65535
};

// One named, fixed-size row of item slots inside an Inventory.
class InventoryList
{
public:
	InventoryList(const std::string &name, u32 size, IItemDefManager *itemdef);

	const std::string &getName() const { return m_name; }
	void setName(const std::string &name);
	u32 getSize() const { return m_size; }
	// New slots are empty; slots beyond a smaller size are dropped.
	void setSize(u32 newsize);
	u32 getWidth() const { return m_width; }
	void setWidth(u32 newwidth);
	// i must be below the size.
	const ItemStack &getItem(u32 i) const;
	ItemStack &getItem(u32 i);
	// Puts the stack into slot i (below the size); returns the old one.
	ItemStack changeItem(u32 i, const ItemStack &newitem);
	void clearItems();

	bool checkModified() const { return m_modified; }
	void setModified(bool dirty = true) { m_modified = dirty; }

private:
	std::vector<ItemStack> m_items;
	std::string m_name;
	u32 m_size;
	u32 m_width = 0;
	[[maybe_unused]] IItemDefManager *m_itemdef; // for the stack operations
	bool m_modified = true;
};

// An ordered set of uniquely named lists.
class Inventory
{
public:
	explicit Inventory(IItemDefManager *itemdef);
	~Inventory();
	Inventory(const Inventory &) = delete;
	Inventory &operator=(const Inventory &) = delete;

	// Deletes every list.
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

	// The inventory text format; throws BaseException "... not available
	// yet" until the item stack text form exists.
	void serialize(std::ostream &os, bool incremental = false) const;
	void deSerialize(std::istream &is);

	// Also true when any list is modified.
	bool checkModified() const;
	// Sets or clears the flag of the inventory and of every list.
	void setModified(bool dirty = true);

private:
	std::vector<std::unique_ptr<InventoryList>> m_lists;
	[[maybe_unused]] IItemDefManager *m_itemdef; // for the stack operations
	bool m_modified = true;
};
