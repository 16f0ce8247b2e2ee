// The byte forms of a map block: the disk form, whose nodes carry
// block-local ids named by a mapping stored with them, and the network form
// with the running game's ids. Versions 24 to 29 are written, 22 to 29 read;
// version 29 is one Zstandard frame, older versions compress the node data
// and the metadata as separate zlib streams.
#include "world/block/mapblock.h"

#include <memory>
#include <sstream>

#include "base/encoding/compression.h"
#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "world/block/legacy_node_metadata.h"
#include "world/common/gamedef.h"
#include "world/common/name_id_mapping.h"
#include "world/nodes/nodedef.h"

namespace
{

// Both id translations of a block (global to local on writing, local to
// global on reading) go through one table per thread, so neither allocates
// per block and threads translate at the same time without a lock. Clearing
// resets only the entries used since the last clearing.
class IdIdMapping
{
public:
	static constexpr u16 NO_ENTRY = 0xFFFF;

	static IdIdMapping &giveClearedThreadLocalInstance()
	{
		thread_local std::unique_ptr<IdIdMapping> instance;
		if (!instance)
			instance = std::make_unique<IdIdMapping>();
		instance->clear();
		return *instance;
	}

	IdIdMapping()
	{
		std::fill_n(m_table.get(), TABLE_SIZE, NO_ENTRY);
		m_used.reserve(MapBlock::nodecount);
	}

	// NO_ENTRY when the id has none. An id mapped to NO_ENTRY itself reads
	// as unmapped and is looked up again, which costs time, not correctness.
	u16 get(u16 from) const { return m_table[from]; }
	void set(u16 from, u16 to)
	{
		m_table[from] = to;
		m_used.push_back(from);
	}

private:
	static constexpr size_t TABLE_SIZE = 0x10000;

	void clear()
	{
		for (u16 id : m_used)
			m_table[id] = NO_ENTRY;
		m_used.clear();
	}

	std::unique_ptr<u16[]> m_table = std::make_unique_for_overwrite<u16[]>(TABLE_SIZE);
	std::vector<u16> m_used;
};

// Flag bits of the block record.
constexpr u8 BLOCKFLAG_UNDERGROUND = 0x01;
constexpr u8 BLOCKFLAG_NOT_ALL_AIR = 0x02;
constexpr u8 BLOCKFLAG_NOT_GENERATED = 0x08;

// Bytes per content id and per parameter pair in the node arrays.
constexpr u8 CONTENT_WIDTH = 2;
constexpr u8 PARAMS_WIDTH = 2;

// The byte a block data message carries after the record.
constexpr u8 NETWORK_SPECIFIC_BYTE = 2;

[[noreturn]] void throw_unsupported_format()
{
	throw VersionMismatchException("ERROR: MapBlock format not supported");
}

void read_widths(std::istream &is, u8 &content_width)
{
	content_width = readU8(is);
	const u8 params_width = readU8(is);
	if (content_width != 1 && content_width != 2)
		throw SerializationError("MapBlock::deSerialize(): invalid content_width");
	if (params_width != PARAMS_WIDTH)
		throw SerializationError("MapBlock::deSerialize(): invalid params_width");
}

} // namespace

void MapBlock::serialize(std::ostream &os_compressed, u8 version, bool disk,
		int compression_level)
{
	if (version < SER_FMT_VER_LOWEST_WRITE || version > SER_FMT_VER_HIGHEST_WRITE)
		throw_unsupported_format();

	// Version 29 compresses the whole record at the end.
	std::ostringstream os_raw(std::ios_base::binary);
	std::ostream &os = version >= 29 ? os_raw : os_compressed;

	u8 flags = 0;
	if (m_is_underground)
		flags |= BLOCKFLAG_UNDERGROUND;
	if (!isAllAir())
		flags |= BLOCKFLAG_NOT_ALL_AIR;
	if (!m_generated)
		flags |= BLOCKFLAG_NOT_GENERATED;
	writeU8(os, flags);
	if (version >= 27)
		writeU16(os, m_lighting_complete);

	const u32 stored = m_is_mono_block ? 1 : nodecount;
	NameIdMapping nimap;
	Buffer<u8> node_bytes;
	if (disk) {
		// Local ids are dense from 0 in order of first appearance.
		thread_local std::unique_ptr<MapNode[]> scratch =
				std::make_unique_for_overwrite<MapNode[]>(nodecount);
		std::copy_n(data.get(), stored, scratch.get());

		IdIdMapping &ids = IdIdMapping::giveClearedThreadLocalInstance();
		const NodeDefManager *nodedef = m_gamedef->getNodeDefManager();
		u16 next_local = 0;
		for (u32 i = 0; i < stored; i++) {
			const content_t global = scratch[i].param0;
			u16 local = ids.get(global);
			if (local == IdIdMapping::NO_ENTRY) {
				local = next_local++;
				ids.set(global, local);
				nimap.set(local, nodedef->get(global).name);
			}
			scratch[i].param0 = local;
		}
		node_bytes = MapNode::serializeBulk(version, scratch.get(), nodecount,
				CONTENT_WIDTH, PARAMS_WIDTH, m_is_mono_block);
		if (version >= 29) {
			writeU32(os, m_timestamp);
			nimap.serialize(os);
		}
	} else {
		node_bytes = MapNode::serializeBulk(version, data.get(), nodecount,
				CONTENT_WIDTH, PARAMS_WIDTH, m_is_mono_block);
	}

	writeU8(os, CONTENT_WIDTH);
	writeU8(os, PARAMS_WIDTH);

	if (version >= 29) {
		os.write(reinterpret_cast<const char *>(node_bytes.data()), node_bytes.getSize());
		m_node_metadata.serialize(os, version, disk);
	} else {
		compress(node_bytes.data(), (u32)node_bytes.getSize(), os, version, compression_level);
		std::ostringstream meta(std::ios_base::binary);
		m_node_metadata.serialize(meta, version, disk);
		compress(meta.str(), os, version, compression_level);
	}

	if (disk) {
		if (version == 24)
			m_node_timers.serialize(os, version);
		m_static_objects.serialize(os);
		if (version < 29) {
			writeU32(os, m_timestamp);
			nimap.serialize(os);
		}
		if (version >= 25)
			m_node_timers.serialize(os, version);
	}

	if (version >= 29)
		compress(os_raw.str(), os_compressed, version, compression_level);
}

void MapBlock::serializeNetworkSpecific(std::ostream &os)
{
	writeU8(os, NETWORK_SPECIFIC_BYTE);
}

void MapBlock::deSerializeNetworkSpecific(std::istream &is)
{
	readU8(is);
}

void MapBlock::deSerialize(std::istream &is, u8 version, bool disk)
{
	if (version > SER_FMT_VER_HIGHEST_WRITE)
		throw_unsupported_format();

	traceRead("");

	if (version >= 29) {
		std::stringstream in_raw(std::ios_base::binary | std::ios_base::in |
				std::ios_base::out);
		decompressZstd(is, in_raw);
		deSerializeUncompressed(in_raw, version, disk);
	} else {
		deSerialize_pre29(is, version, disk);
	}
}

void MapBlock::traceRead(const char *section) const
{
	tracestream << "MapBlock::deSerialize " << m_pos << section << std::endl;
}

void MapBlock::deSerializeHeader(std::istream &is, u8 version)
{
	m_is_air_expired = true;
	expandNodesIfNeeded();

	const u8 flags = readU8(is);
	m_is_underground = (flags & BLOCKFLAG_UNDERGROUND) != 0;
	// Formats before 27 did not store which borders are lit.
	m_lighting_complete = version >= 27 ? readU16(is) : LIGHTING_COMPLETE_ALL;
	m_generated = (flags & BLOCKFLAG_NOT_GENERATED) == 0;
}

void MapBlock::deSerializeUncompressed(std::istream &is, u8 version, bool disk)
{
	deSerializeHeader(is, version);

	NameIdMapping nimap;
	if (disk) {
		traceRead(": Timestamp");
		m_timestamp = readU32(is);
		m_disk_timestamp = m_timestamp;
		traceRead(": NameIdMapping");
		nimap.deSerialize(is);
	}

	traceRead(": Bulk node data");
	u8 content_width;
	read_widths(is, content_width);
	MapNode::deSerializeBulk(is, version, data.get(), nodecount, content_width, PARAMS_WIDTH);

	traceRead(": Node metadata");
	m_node_metadata.deSerialize(is, m_gamedef->getItemDefManager());

	if (disk) {
		traceRead(": Static objects");
		m_static_objects.deSerialize(is);
		correctBlockNodeIds(&nimap, data.get(), m_gamedef);
		traceRead(": Node timers (ver>=25)");
		m_node_timers.deSerialize(is, version);
		if (nimap.size() == 1)
			afterSingleContentRead(nimap);
	}

	traceRead(": Done.");
}

void MapBlock::deSerialize_pre29(std::istream &is, u8 version, bool disk)
{
	if (version < SER_FMT_VER_LOWEST_READ_HERE) {
		m_is_air_expired = true;
		expandNodesIfNeeded();
		deSerialize_pre22(is, version, disk);
		return;
	}

	deSerializeHeader(is, version);

	traceRead(": Bulk node data");
	u8 content_width;
	read_widths(is, content_width);
	{
		std::stringstream nodes(std::ios_base::binary | std::ios_base::in |
				std::ios_base::out);
		decompress(is, nodes, version);
		MapNode::deSerializeBulk(nodes, version, data.get(), nodecount, content_width,
				PARAMS_WIDTH);
	}

	traceRead(": Node metadata");
	try {
		std::stringstream meta(std::ios_base::binary | std::ios_base::in |
				std::ios_base::out);
		decompress(is, meta, version);
		if (version == 22) {
			content_nodemeta_deserialize_legacy(meta, &m_node_metadata, &m_node_timers,
					m_gamedef->getItemDefManager());
		} else {
			m_node_metadata.deSerialize(meta, m_gamedef->getItemDefManager());
		}
	} catch (SerializationError &e) {
		warningstream << "MapBlock::deSerialize(): Ignoring an error"
				<< " while deserializing node metadata at (" << m_pos << ": "
				<< e.what() << std::endl;
	}

	if (disk) {
		if (version == 23)
			readU8(is); // unused
		if (version == 24) {
			traceRead(": Node timers (ver==24)");
			m_node_timers.deSerialize(is, version);
		}

		traceRead(": Static objects");
		m_static_objects.deSerialize(is);

		traceRead(": Timestamp");
		m_timestamp = readU32(is);
		m_disk_timestamp = m_timestamp;

		traceRead(": NameIdMapping");
		NameIdMapping nimap;
		nimap.deSerialize(is);
		correctBlockNodeIds(&nimap, data.get(), m_gamedef);

		if (version >= 25) {
			traceRead(": Node timers (ver>=25)");
			m_node_timers.deSerialize(is, version);
		}
		if (nimap.size() == 1)
			afterSingleContentRead(nimap);
	}

	traceRead(": Done.");
}

void MapBlock::afterSingleContentRead(const NameIdMapping &nimap)
{
	tryShrinkNodes();
	// One name for the whole block: whether it is air is known without a
	// scan.
	content_t unused;
	m_is_air = nimap.getId("air", unused);
	m_is_air_expired = false;
}

void MapBlock::correctBlockNodeIds(const NameIdMapping *nimap, MapNode *nodes,
		IGameDef *gamedef)
{
	const NodeDefManager *nodedef = gamedef->getNodeDefManager();
	IdIdMapping &ids = IdIdMapping::giveClearedThreadLocalInstance();

	for (u32 i = 0; i < nodecount; i++) {
		const u16 local = nodes[i].param0;
		const u16 known = ids.get(local);
		if (known != IdIdMapping::NO_ENTRY) {
			nodes[i].param0 = known;
			continue;
		}

		std::string name;
		if (!nimap->getName(local, name)) {
			throw SerializationError("MapBlock::correctBlockNodeIds(): Block contains id " +
					std::to_string(local) + " with no name mapping");
		}
		content_t global;
		if (!nodedef->getId(name, global)) {
			global = gamedef->allocateUnknownNodeId(name);
			if (global == CONTENT_IGNORE) {
				throw SerializationError("MapBlock::correctBlockNodeIds(): Could not "
						"allocate global id for node name \"" + name + "\"");
			}
		}
		ids.set(local, global);
		nodes[i].param0 = global;
	}
}
