// Node metadata: the string pairs, private key marks and inventory one node
// can carry, and the per-block list that holds them by position.
//
// Private keys stay on the server: only the disk form writes them. The same
// list format, keyed by world positions, carries changed metadata of many
// blocks to clients in one message.
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/system/types.h"
#include "world/items/metadata.h"

class Inventory;
class IItemDefManager;

class NodeMetadata : public SimpleMetadata
{
public:
	explicit NodeMetadata(IItemDefManager *item_def_mgr);
	~NodeMetadata() override;
	NodeMetadata(const NodeMetadata &) = delete;
	NodeMetadata &operator=(const NodeMetadata &) = delete;

	// version is the list version, 1 or 2. Without `disk`, private keys are
	// left out.
	void serialize(std::ostream &os, u8 version, bool disk = true) const;
	void deSerialize(std::istream &is, u8 version);

	// Pairs, private marks and every inventory list.
	void clear() override;
	// No pairs and no inventory lists; private marks do not count.
	bool empty() const override;

	Inventory *getInventory() { return m_inventory.get(); }
	const Inventory *getInventory() const { return m_inventory.get(); }

	bool isPrivate(const std::string &name) const
	{
		return m_private_keys.find(name) != m_private_keys.end();
	}
	// Returns whether the mark changed. A key may be marked whether or not
	// it has a value.
	bool markPrivate(const std::string &name, bool set);

private:
	std::unique_ptr<Inventory> m_inventory;
	std::unordered_set<std::string> m_private_keys;
};

class NodeMetadataList
{
public:
	// A block's list owns its metadata; the server's list for the change
	// message only points at metadata owned by blocks.
	explicit NodeMetadataList(bool is_metadata_owner = true) :
		m_owns_metadata(is_metadata_owner)
	{}
	~NodeMetadataList();
	NodeMetadataList(const NodeMetadataList &) = delete;
	NodeMetadataList &operator=(const NodeMetadataList &) = delete;

	// blockver is the map format of the enclosing block, or the client's
	// serialisation version for the change message; it picks list version 1
	// (below 28) or 2. absolute_pos writes world positions instead of
	// block-relative ones; include_empty writes metadata that is empty too.
	void serialize(std::ostream &os, u8 blockver, bool disk = true,
			bool absolute_pos = false, bool include_empty = false) const;
	// Replaces the contents. Entries at a position taken already or outside
	// the block are skipped with a warning; on an error the entries read
	// before it stay. inventory_slots bounds the slots all entries'
	// inventories ask for together (0: no bound; past it DataLimitError).
	void deSerialize(std::istream &is, IItemDefManager *item_def_mgr,
			bool absolute_pos = false, u64 inventory_slots = 0);

	// In the order x, then y, then z.
	std::vector<v3s16> getAllKeys() const;
	NodeMetadata *get(v3s16 p) const;
	// Takes the metadata at p out of the list. An owning list clears it and
	// hands it to the caller, who decides when it is deleted; a list that
	// does not own it returns nothing.
	std::unique_ptr<NodeMetadata> remove(v3s16 p);
	// Stores d at p (an owning list takes it over) and returns what remove
	// returned for the metadata it replaces.
	std::unique_ptr<NodeMetadata> set(v3s16 p, NodeMetadata *d);
	// An owning list deletes its metadata.
	void clear();

	size_t size() const { return m_metadata.size(); }

private:
	// Entries whose metadata is not empty.
	size_t countNonEmpty() const;

	bool m_owns_metadata;
	std::map<v3s16, NodeMetadata *> m_metadata;
};
