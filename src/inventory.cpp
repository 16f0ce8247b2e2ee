#include "inventory.h"

#include "debug.h"
#include "exceptions.h"

#include <sstream>

void ItemStack::serialize(std::ostream &os, bool serialize_meta) const
{
	if (empty())
		return;
	throw BaseException("ItemStack::serialize: item strings are not available yet");
}

std::string ItemStack::getItemString(bool include_meta) const
{
	std::ostringstream os;
	serialize(os, include_meta);
	return os.str();
}

void ItemStack::deSerialize(const std::string &s, IItemDefManager *itemdef)
{
	clear();
	if (s.empty())
		return;
	throw BaseException("ItemStack::deSerialize: item strings are not available yet");
}

InventoryList::InventoryList(const std::string &name, u32 size,
		IItemDefManager *itemdef) :
	m_items(size), m_name(name), m_size(size), m_itemdef(itemdef)
{}

void InventoryList::setName(const std::string &name)
{
	m_name = name;
	setModified();
}

void InventoryList::setSize(u32 newsize)
{
	if (newsize == m_size)
		return;
	m_items.resize(newsize);
	m_size = newsize;
	setModified();
}

void InventoryList::setWidth(u32 newwidth)
{
	m_width = newwidth;
	setModified();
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
	sanity_check(i < m_size);
	ItemStack olditem = m_items[i];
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

Inventory::Inventory(IItemDefManager *itemdef) : m_itemdef(itemdef) {}

Inventory::~Inventory() = default;

void Inventory::clear()
{
	m_lists.clear();
	m_modified = true;
}

InventoryList *Inventory::addList(const std::string &name, u32 size)
{
	m_modified = true;
	if (InventoryList *list = getList(name)) {
		list->setSize(size);
		list->clearItems();
		return list;
	}
	if (name.find(' ') != std::string::npos)
		return nullptr;
	m_lists.push_back(std::make_unique<InventoryList>(name, size, m_itemdef));
	return m_lists.back().get();
}

InventoryList *Inventory::getList(const std::string &name)
{
	for (auto &list : m_lists) {
		if (list->getName() == name)
			return list.get();
	}
	return nullptr;
}

const InventoryList *Inventory::getList(const std::string &name) const
{
	return const_cast<Inventory *>(this)->getList(name);
}

void Inventory::serialize(std::ostream &os, bool incremental) const
{
	throw BaseException("Inventory::serialize: the inventory text format is not available yet");
}

void Inventory::deSerialize(std::istream &is)
{
	throw BaseException("Inventory::deSerialize: the inventory text format is not available yet");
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
	for (auto &list : m_lists)
		list->setModified(dirty);
}
