// The byte forms of a map block: the disk form, whose nodes carry
// block-local ids named by a mapping stored with them, and the network form
// with the running game's ids. Versions 24 to 29 are written, 22 to 29 read;
// version 29 is one Zstandard frame, older versions compress the node data
// and the metadata as separate zlib streams.
#include "world/block/mapblock.h"

#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>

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
	// The whole table, for loops that look up many ids; valid until the
	// next clearing, and it sees later set() calls.
	const u16 *entries() const { return m_table.get(); }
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

// The uncompressed bytes of the record being written. One instance per
// thread keeps its capacity, so writing a block allocates nothing once the
// thread has written one. Sections that take a stream write through
// stream(), which appends to the same bytes.
class RecordBuffer
{
public:
	static RecordBuffer &giveClearedThreadLocalInstance()
	{
		thread_local std::unique_ptr<RecordBuffer> instance;
		if (!instance)
			instance = std::make_unique<RecordBuffer>();
		instance->m_bytes.clear();
		return *instance;
	}

	RecordBuffer() : m_out(&m_appender) { m_bytes.reserve(INITIAL_CAPACITY); }

	std::ostream &stream() { return m_out; }

	void putU8(u8 v) { m_bytes.push_back((char)v); }
	void putU16(u16 v) { writeU16(grow(2), v); }
	void putU32(u32 v) { writeU32(grow(4), v); }

	// Room for n more bytes at the end, to be filled by the caller.
	u8 *grow(size_t n)
	{
		const size_t old = m_bytes.size();
		m_bytes.resize(old + n);
		return reinterpret_cast<u8 *>(m_bytes.data()) + old;
	}

	// Moves what was gathered to os, as it is or compressed by version.
	void flushTo(std::ostream &os)
	{
		if (!m_bytes.empty())
			os.write(m_bytes.data(), (std::streamsize)m_bytes.size());
		m_bytes.clear();
	}
	void compressTo(std::ostream &os, u8 version, int level)
	{
		compress(reinterpret_cast<const u8 *>(m_bytes.data()), (u32)m_bytes.size(), os,
				version, level);
		m_bytes.clear();
	}

private:
	// A surface block's record is about 20 KB before compression.
	static constexpr size_t INITIAL_CAPACITY = 32 * 1024;

	class Appender : public std::streambuf
	{
	public:
		explicit Appender(std::string &bytes) : m_target(bytes) {}

	protected:
		int_type overflow(int_type c) override
		{
			if (!traits_type::eq_int_type(c, traits_type::eof()))
				m_target.push_back(traits_type::to_char_type(c));
			return traits_type::not_eof(c);
		}
		std::streamsize xsputn(const char *s, std::streamsize n) override
		{
			m_target.append(s, (size_t)n);
			return n;
		}

	private:
		std::string &m_target;
	};

	std::string m_bytes;
	Appender m_appender{m_bytes};
	std::ostream m_out;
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

// Replaces each node's content id by its entry in lookup, writing the
// results to out; an id without an entry gets one from add_id (which also
// makes lookup see it). Kept apart from the writer, so the loop keeps its
// few values in registers.
template <typename AddId>
[[gnu::noinline]] void renumber(const MapNode *__restrict nodes, u32 count,
		const u16 *lookup, u16 *__restrict out, AddId &add_id)
{
	for (u32 i = 0; i < count; i++) {
		u16 local = lookup[nodes[i].param0];
		if (local == IdIdMapping::NO_ENTRY) [[unlikely]]
			local = add_id(nodes[i].param0);
		out[i] = local;
	}
}

// Writes 4096 nodes in the bulk form: big-endian content ids, then every
// param1, then every param2. The ids come from ids when given (the disk
// form's block-local ones), else from the nodes. With SSE2 sixteen nodes go
// per step; without it four, so each array gets one wide store per group
// instead of a store per byte.
void write_bulk(const MapNode *__restrict nodes, const u16 *__restrict ids,
		u8 *__restrict out)
{
	constexpr u32 n = MapBlock::nodecount;
	static_assert(sizeof(MapNode) == 4 && n % 16 == 0);
	u8 *const param0s = out;
	u8 *const param1s = out + 2 * n;
	u8 *const param2s = out + 3 * n;
#if defined(__SSE2__)
	// A node in a 32-bit lane reads, from the low end: param0, param1, param2.
	static_assert(std::endian::native == std::endian::little);
	const __m128i low_byte = _mm_set1_epi32(0xFF);
	auto swap16 = [](__m128i v) {
		return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
	};
	// The low 16 bits of each lane, sign-extended so that packing with
	// signed saturation keeps every value as it is.
	auto low16 = [](__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); };
	for (u32 i = 0; i < n; i += 16) {
		__m128i v[4];
		for (u32 k = 0; k < 4; k++)
			v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(nodes + i + 4 * k));
		__m128i id_lo, id_hi;
		if (ids) {
			id_lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ids + i));
			id_hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ids + i + 8));
		} else {
			id_lo = _mm_packs_epi32(low16(v[0]), low16(v[1]));
			id_hi = _mm_packs_epi32(low16(v[2]), low16(v[3]));
		}
		_mm_storeu_si128(reinterpret_cast<__m128i *>(param0s + 2 * i), swap16(id_lo));
		_mm_storeu_si128(reinterpret_cast<__m128i *>(param0s + 2 * i + 16), swap16(id_hi));
		__m128i p1[4], p2[4];
		for (u32 k = 0; k < 4; k++) {
			p1[k] = _mm_and_si128(_mm_srli_epi32(v[k], 16), low_byte);
			p2[k] = _mm_srli_epi32(v[k], 24);
		}
		const __m128i p1s = _mm_packus_epi16(_mm_packs_epi32(p1[0], p1[1]),
				_mm_packs_epi32(p1[2], p1[3]));
		const __m128i p2s = _mm_packus_epi16(_mm_packs_epi32(p2[0], p2[1]),
				_mm_packs_epi32(p2[2], p2[3]));
		_mm_storeu_si128(reinterpret_cast<__m128i *>(param1s + i), p1s);
		_mm_storeu_si128(reinterpret_cast<__m128i *>(param2s + i), p2s);
	}
#else
	for (u32 i = 0; i < n; i += 4) {
		u8 group0[8], group1[4], group2[4];
		for (u32 k = 0; k < 4; k++) {
			writeU16(group0 + 2 * k, ids ? ids[i + k] : nodes[i + k].param0);
			group1[k] = nodes[i + k].param1;
			group2[k] = nodes[i + k].param2;
		}
		std::memcpy(param0s + 2 * i, group0, 8);
		std::memcpy(param1s + i, group1, 4);
		std::memcpy(param2s + i, group2, 4);
	}
#endif
}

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

	// Everything uncompressed goes into one buffer per thread that keeps its
	// capacity between blocks; version 29 compresses it once at the end,
	// older versions compress node and metadata sections from it in turn.
	RecordBuffer &record = RecordBuffer::giveClearedThreadLocalInstance();
	std::ostream &os = record.stream();

	u8 flags = 0;
	if (m_is_underground)
		flags |= BLOCKFLAG_UNDERGROUND;
	if (!isAllAir())
		flags |= BLOCKFLAG_NOT_ALL_AIR;
	if (!m_generated)
		flags |= BLOCKFLAG_NOT_GENERATED;
	record.putU8(flags);
	if (version >= 27)
		record.putU16(m_lighting_complete);
	if (version < 29)
		record.flushTo(os_compressed);

	const MapNode *const nodes = data.get();
	const u32 stored = m_is_mono_block ? 1 : nodecount;
	NameIdMapping nimap;
	thread_local std::unique_ptr<u16[]> local_ids_buffer =
			std::make_unique_for_overwrite<u16[]>(nodecount);
	u16 *const __restrict local_ids = local_ids_buffer.get();
	if (disk) {
		// Local ids are dense from 0 in order of first appearance.
		IdIdMapping &table = IdIdMapping::giveClearedThreadLocalInstance();
		u16 next_local = 0;
		auto add_local_id = [&](content_t global) {
			const u16 local = next_local++;
			table.set(global, local);
			nimap.set(local, m_gamedef->getNodeDefManager()->get(global).name);
			return local;
		};
		renumber(nodes, stored, table.entries(), local_ids, add_local_id);
		if (version >= 29) {
			record.putU32(m_timestamp);
			nimap.serialize(os);
		}
	}

	record.putU8(CONTENT_WIDTH);
	record.putU8(PARAMS_WIDTH);
	if (version < 29)
		record.flushTo(os_compressed);

	u8 *const bulk = record.grow(nodecount * 4);
	if (m_is_mono_block) {
		const u16 id = disk ? local_ids[0] : nodes[0].param0;
		for (u32 i = 0; i < nodecount; i++)
			writeU16(bulk + 2 * i, id);
		std::memset(bulk + 2 * nodecount, nodes[0].param1, nodecount);
		std::memset(bulk + 3 * nodecount, nodes[0].param2, nodecount);
	} else {
		write_bulk(nodes, disk ? local_ids : nullptr, bulk);
	}

	if (version >= 29) {
		m_node_metadata.serialize(os, version, disk);
	} else {
		record.compressTo(os_compressed, version, compression_level);
		m_node_metadata.serialize(os, version, disk);
		record.compressTo(os_compressed, version, compression_level);
	}

	// Older versions write the disk sections straight after the compressed
	// streams; the buffer then only stages them.
	if (disk) {
		if (version == 24)
			m_node_timers.serialize(os, version);
		m_static_objects.serialize(os);
		if (version < 29) {
			record.putU32(m_timestamp);
			nimap.serialize(os);
		}
		if (version >= 25)
			m_node_timers.serialize(os, version);
	}

	if (version >= 29)
		record.compressTo(os_compressed, version, compression_level);
	else
		record.flushTo(os_compressed);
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
