#include "world/block/nodemetadata.h"

#include <istream>
#include <ostream>

#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "world/items/inventory.h"
#include "world/block/node_in_block.h"

namespace
{

// List version 2 adds a private flag to every pair.
constexpr u8 LIST_VERSION_PRIVATE_FLAGS = 2;
// Blocks of this map format and newer write list version 2.
constexpr u8 FIRST_BLOCKVER_WITH_PRIVATE_FLAGS = 28;

} // namespace

NodeMetadata::NodeMetadata(IItemDefManager *item_def_mgr) :
	m_inventory(std::make_unique<Inventory>(item_def_mgr))
{
}

NodeMetadata::~NodeMetadata() = default;

void NodeMetadata::serialize(std::ostream &os, u8 version, bool disk) const
{
	u32 count = 0;
	for (const auto &pair : m_strings) {
		if (disk || !isPrivate(pair.first))
			count++;
	}
	writeU32(os, count);

	for (const auto &[key, value] : m_strings) {
		const bool is_private = isPrivate(key);
		if (!disk && is_private)
			continue;
		os << serializeString16(key);
		os << serializeString32(value);
		if (version >= LIST_VERSION_PRIVATE_FLAGS)
			writeU8(os, is_private ? 1 : 0);
	}

	m_inventory->serialize(os);
}

void NodeMetadata::deSerialize(std::istream &is, u8 version)
{
	clear();
	// Each pair is read from the stream before it is stored, so a huge
	// count costs no memory beyond the bytes that are there.
	const u32 count = readU32(is);
	for (u32 i = 0; i < count; i++) {
		std::string name = deSerializeString16(is);
		std::string value = deSerializeString32(is);
		if (version >= LIST_VERSION_PRIVATE_FLAGS && readU8(is) == 1)
			m_private_keys.insert(name);
		m_strings[std::move(name)] = std::move(value);
	}
	m_inventory->deSerialize(is);
}

void NodeMetadata::clear()
{
	SimpleMetadata::clear();
	m_private_keys.clear();
	m_inventory->clear();
}

bool NodeMetadata::empty() const
{
	return SimpleMetadata::empty() && m_inventory->getListCount() == 0;
}

bool NodeMetadata::markPrivate(const std::string &name, bool set)
{
	if (set)
		return m_private_keys.insert(name).second;
	return m_private_keys.erase(name) > 0;
}

NodeMetadataList::~NodeMetadataList()
{
	clear();
}

size_t NodeMetadataList::countNonEmpty() const
{
	size_t n = 0;
	for (const auto &entry : m_metadata) {
		if (!entry.second->empty())
			n++;
	}
	return n;
}

void NodeMetadataList::serialize(std::ostream &os, u8 blockver, bool disk,
		bool absolute_pos, bool include_empty) const
{
	const size_t count = include_empty ? m_metadata.size() : countNonEmpty();
	if (count == 0) {
		writeU8(os, 0);
		return;
	}

	const u8 version = blockver < FIRST_BLOCKVER_WITH_PRIVATE_FLAGS ? 1 : LIST_VERSION_PRIVATE_FLAGS;
	writeU8(os, version);
	writeU16(os, (u16)count);

	for (const auto &[p, meta] : m_metadata) {
		if (!include_empty && meta->empty())
			continue;
		if (absolute_pos)
			writeV3S16(os, p);
		else
			writeU16(os, pack_node_in_block(p));
		meta->serialize(os, version, disk);
	}
}

void NodeMetadataList::deSerialize(std::istream &is, IItemDefManager *item_def_mgr,
		bool absolute_pos, u64 inventory_slots)
{
	clear();

	const u8 version = readU8(is);
	if (version == 0)
		return;
	if (version > LIST_VERSION_PRIVATE_FLAGS) {
		const std::string err = std::string("void NodeMetadataList::deSerialize(std::istream &, "
				"IItemDefManager *, bool)") + ": version " + std::to_string(version) +
				" not supported";
		infostream << err << std::endl;
		throw SerializationError(err);
	}

	const u16 count = readU16(is);
	u64 slots_taken = 0;
	for (u16 i = 0; i < count; i++) {
		v3s16 p;
		if (absolute_pos) {
			p = readV3S16(is);
		} else {
			const u16 packed = readU16(is);
			p = unpack_node_in_block(packed);
		}

		// The packed z is not masked; a z above 15 names no node of the block.
		const char *problem = nullptr;
		if (!absolute_pos && p.Z > 15)
			problem = "invalid position ";
		else if (m_metadata.find(p) != m_metadata.end())
			problem = "already set data at position ";

		auto meta = std::make_unique<NodeMetadata>(item_def_mgr);
		if (inventory_slots != 0)
			meta->getInventory()->setSlotLimit(inventory_slots - slots_taken);
		if (problem) {
			warningstream << "NodeMetadataList::deSerialize(): " << problem << "("
					<< p.X << "," << p.Y << "," << p.Z << "): Ignoring." << std::endl;
			meta->deSerialize(is, version);
			continue;
		}
		meta->deSerialize(is, version);
		// Each inventory read stays within what the ones before left.
		slots_taken += meta->getInventory()->slotCount();
		m_metadata[p] = meta.release();
	}
}

std::vector<v3s16> NodeMetadataList::getAllKeys() const
{
	std::vector<v3s16> keys;
	keys.reserve(m_metadata.size());
	for (const auto &entry : m_metadata)
		keys.push_back(entry.first);
	return keys;
}

NodeMetadata *NodeMetadataList::get(v3s16 p) const
{
	const auto it = m_metadata.find(p);
	return it == m_metadata.end() ? nullptr : it->second;
}

std::unique_ptr<NodeMetadata> NodeMetadataList::remove(v3s16 p)
{
	const auto it = m_metadata.find(p);
	if (it == m_metadata.end() || !it->second)
		return nullptr;
	NodeMetadata *meta = it->second;
	m_metadata.erase(it);
	if (!m_owns_metadata)
		return nullptr;
	meta->clear();
	return std::unique_ptr<NodeMetadata>(meta);
}

std::unique_ptr<NodeMetadata> NodeMetadataList::set(v3s16 p, NodeMetadata *d)
{
	std::unique_ptr<NodeMetadata> old = remove(p);
	m_metadata[p] = d;
	return old;
}

void NodeMetadataList::clear()
{
	if (m_owns_metadata) {
		for (auto &entry : m_metadata)
			delete entry.second;
	}
	m_metadata.clear();
}
