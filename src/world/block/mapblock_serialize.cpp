// The byte forms of a map block: the disk form, whose nodes carry
// block-local ids named by a mapping stored with them, and the network form
// with the running game's ids. Versions 24 to 29 are written, 22 to 29 read;
// version 29 is one Zstandard frame, older versions compress the node data
// and the metadata as separate zlib streams.
#include "world/block/mapblock.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#endif
#include <cstring>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/encoding/compression.h"
#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "world/block/legacy_node_metadata.h"
#include "world/block/mapblock_vector_paths.h"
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
// thread has written one, and growing leaves new room unfilled, since every
// byte of it is written next. Sections that take a stream write through
// stream(), which appends to the same bytes.
class RecordBuffer : private std::streambuf
{
public:
	static RecordBuffer &giveClearedThreadLocalInstance()
	{
		thread_local std::unique_ptr<RecordBuffer> instance;
		if (!instance)
			instance = std::make_unique<RecordBuffer>();
		instance->clear();
		return *instance;
	}

	RecordBuffer() : m_out(this) { reserve(INITIAL_CAPACITY); }

	std::ostream &stream() { return m_out; }

	void putU8(u8 v) { *grow(1) = v; }
	void putU16(u16 v) { writeU16(grow(2), v); }
	void putU32(u32 v) { writeU32(grow(4), v); }
	void putBytes(const char *s, size_t n) { std::memcpy(grow(n), s, n); }

	// Room for n more bytes at the end, to be filled by the caller.
	u8 *grow(size_t n)
	{
		if ((size_t)(epptr() - pptr()) < n)
			reserve(size() + n);
		u8 *const at = reinterpret_cast<u8 *>(pptr());
		// pbump takes an int; a record never comes near 2 GB in one step.
		pbump((int)n);
		return at;
	}

	u8 *data() { return reinterpret_cast<u8 *>(pbase()); }
	size_t size() const { return (size_t)(pptr() - pbase()); }

	// Leaves out the first n bytes gathered, without moving the others.
	void dropFront(size_t n)
	{
		char *const end = pptr();
		setp(pbase() + n, epptr());
		pbump((int)(end - pbase()));
	}

	// Moves what was gathered to os, as it is or compressed by version.
	void flushTo(std::ostream &os)
	{
		if (size() != 0)
			os.write(pbase(), (std::streamsize)size());
		clear();
	}
	void compressTo(std::ostream &os, u8 version, int level)
	{
		compress(reinterpret_cast<const u8 *>(pbase()), (u32)size(), os, version, level);
		clear();
	}

private:
	// A surface block's record is about 17 KB before compression.
	static constexpr size_t INITIAL_CAPACITY = 32 * 1024;

	void clear() { setp(m_data.get(), m_data.get() + m_capacity); }

	void reserve(size_t wanted)
	{
		// The room counts from pbase(): after dropFront the bytes before it
		// are not free.
		if (m_data && wanted <= (size_t)(epptr() - pbase()))
			return;
		// What was gathered starts at pbase(), which dropFront may have
		// moved past the start of the memory.
		const size_t kept = m_data ? size() : 0;
		size_t capacity = std::max(wanted, m_capacity * 2);
		auto data = std::make_unique_for_overwrite<char[]>(capacity);
		if (kept != 0)
			std::memcpy(data.get(), pbase(), kept);
		m_data = std::move(data);
		m_capacity = capacity;
		setp(m_data.get(), m_data.get() + m_capacity);
		pbump((int)kept);
	}

	int_type overflow(int_type c) override
	{
		if (!traits_type::eq_int_type(c, traits_type::eof()))
			*grow(1) = (u8)traits_type::to_char_type(c);
		return traits_type::not_eof(c);
	}
	std::streamsize xsputn(const char *s, std::streamsize n) override
	{
		putBytes(s, (size_t)n);
		return n;
	}

	std::unique_ptr<char[]> m_data;
	size_t m_capacity = 0;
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

constexpr u8 NAME_ID_MAPPING_VERSION = 0;

constexpr u16 swap_bytes(u16 v)
{
	return (u16)(v << 8 | v >> 8);
}

// The node arrays: two bytes of content id and two of parameters a node.
constexpr u32 BULK_SIZE = MapBlock::nodecount * 4;

// The block-local ids of the disk form, dense from 0 in order of first
// appearance, with the name of each. Held per thread like the tables above.
// The id table stores each local id in its written, big-endian byte order,
// so the node array is filled by plain copies.
class LocalIds
{
public:
	static constexpr u16 NO_ENTRY = IdIdMapping::NO_ENTRY;

	static LocalIds &giveClearedThreadLocalInstance(const NodeDefManager *ndef)
	{
		thread_local std::unique_ptr<LocalIds> instance;
		if (!instance)
			instance = std::make_unique<LocalIds>();
		instance->m_table = &IdIdMapping::giveClearedThreadLocalInstance();
		instance->m_names.clear();
		instance->m_ndef = ndef;
		return *instance;
	}

	// Global id -> big-endian local id, NO_ENTRY where there is none yet.
	const u16 *entries() const { return m_table->entries(); }

	// Gives the global id the next local id and returns its entry.
	u16 add(content_t global)
	{
		const u16 entry = swap_bytes((u16)m_names.size());
		m_table->set(global, entry);
		m_names.push_back(&m_ndef->get(global).name);
		return entry;
	}

	// The name-id mapping of the local ids, as the mapping table writes it.
	size_t mappingSize() const
	{
		size_t size = 3 + 4 * m_names.size();
		for (const std::string *name : m_names)
			size += name->size();
		return size;
	}
	// Writes mappingSize() bytes.
	void writeMapping(u8 *at) const
	{
		const u16 count = (u16)m_names.size();
		writeU8(at, NAME_ID_MAPPING_VERSION);
		writeU16(at + 1, count);
		at += 3;
		for (u16 id : mappingOrder(count)) {
			const std::string &name = *m_names[id];
			if (name.size() > STRING_MAX_LEN)
				throw SerializationError("String too long for serializeString16");
			writeU16(at, id);
			writeU16(at + 2, (u16)name.size());
			std::memcpy(at + 4, name.data(), name.size());
			at += 4 + name.size();
		}
	}

private:
	// The mapping table (a hash map) writes its entries in its own order,
	// which for the ids 0 to count-1 set in turn depends on count alone.
	// Readers take any order; this one keeps stored blocks byte for byte
	// what the mapping table has always written. The orders of the usual
	// small counts are kept per thread.
	const std::vector<u16> &mappingOrder(u16 count) const
	{
		constexpr u16 KEPT_ORDERS = 64;
		thread_local std::vector<std::vector<u16>> kept(KEPT_ORDERS + 1);
		thread_local std::vector<u16> large;
		if (count <= KEPT_ORDERS && kept[count].size() == count)
			return kept[count];
		std::vector<u16> &order = count <= KEPT_ORDERS ? kept[count] : large;
		std::unordered_map<content_t, std::string> same_shape;
		for (u16 id = 0; id < count; id++)
			same_shape[id];
		order.clear();
		for (const auto &entry : same_shape)
			order.push_back(entry.first);
		return order;
	}

	IdIdMapping *m_table = nullptr;
	const NodeDefManager *m_ndef = nullptr;
	std::vector<const std::string *> m_names;
};

// The node arrays are written sixteen nodes (a row along x) per step. The
// content ids of a step go through an id writer: NetworkIds writes the
// running game's ids, DiskIds the block-local ones. A writer takes either
// the nodes alone (writePlain) or also their own ids already big-endian in
// two vectors of eight (write). The SSSE3, AVX2 and AVX-512 paths give a
// row's ids as their low and high bytes instead, to a writer of rows made
// from the id writer (Shuffled, and ShuffledPairs and ShuffledQuads for two
// and four rows at a time).

#if defined(__SSE2__)
static_assert(std::endian::native == std::endian::little);

// Sixteen four-byte words as four vectors of their bytes by position. For
// a row of nodes: the ids' low bytes, their high bytes, the param1s, the
// param2s.
struct ByteColumns
{
	__m128i first, second, third, fourth;
};

// SSSE3's byte shuffle sorts the bytes of each four words by position in
// one step, and interleaving the quarters of four registers finishes it.
// Built for SSSE3 whatever the compiler's target, like its callers; run only
// where the processor has it.
[[gnu::target("ssse3")]] inline ByteColumns byte_columns(const void *words)
{
	const __m128i sort = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
	const auto *at = reinterpret_cast<const __m128i *>(words);
	const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(at), sort);
	const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(at + 1), sort);
	const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(at + 2), sort);
	const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(at + 3), sort);
	// a's first bytes, b's, a's second bytes, b's; then c and d.
	const __m128i ab_low = _mm_unpacklo_epi32(a, b);
	const __m128i cd_low = _mm_unpacklo_epi32(c, d);
	// The same with the third and fourth bytes.
	const __m128i ab_high = _mm_unpackhi_epi32(a, b);
	const __m128i cd_high = _mm_unpackhi_epi32(c, d);
	return {_mm_unpacklo_epi64(ab_low, cd_low), _mm_unpackhi_epi64(ab_low, cd_low),
			_mm_unpacklo_epi64(ab_high, cd_high), _mm_unpackhi_epi64(ab_high, cd_high)};
}

// The same for two groups of sixteen words at once: AVX2 shuffles bytes
// within each half of a register, so the first group's columns come out in
// the low halves and the second group's in the high halves.
struct ByteColumnPairs
{
	__m256i first, second, third, fourth;
};

[[gnu::target("avx2")]] inline ByteColumnPairs byte_column_pairs(const void *first_words,
		const void *second_words)
{
	const __m256i sort = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
			0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
	const auto *first = reinterpret_cast<const __m128i *>(first_words);
	const auto *second = reinterpret_cast<const __m128i *>(second_words);
	__m256i q[4];
	for (u32 k = 0; k < 4; k++) {
		const __m256i both = _mm256_inserti128_si256(
				_mm256_castsi128_si256(_mm_loadu_si128(first + k)),
				_mm_loadu_si128(second + k), 1);
		q[k] = _mm256_shuffle_epi8(both, sort);
	}
	const __m256i ab_low = _mm256_unpacklo_epi32(q[0], q[1]);
	const __m256i cd_low = _mm256_unpacklo_epi32(q[2], q[3]);
	const __m256i ab_high = _mm256_unpackhi_epi32(q[0], q[1]);
	const __m256i cd_high = _mm256_unpackhi_epi32(q[2], q[3]);
	return {_mm256_unpacklo_epi64(ab_low, cd_low), _mm256_unpackhi_epi64(ab_low, cd_low),
			_mm256_unpacklo_epi64(ab_high, cd_high), _mm256_unpackhi_epi64(ab_high, cd_high)};
}

// Stores two rows of big-endian ids given with the first row in the low
// halves of both registers (its first and last eight nodes), the second
// row in their high halves.
[[gnu::target("avx2")]] inline void store_row_pair(u8 *out, __m256i first_eights,
		__m256i last_eights)
{
	_mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
			_mm256_permute2x128_si256(first_eights, last_eights, 0x20));
	_mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 32),
			_mm256_permute2x128_si256(first_eights, last_eights, 0x31));
}

// The AVX-512 path takes four rows a step. Its byte permutes (VBMI) reach
// across a whole register, so two rows' ids or parameters are sorted into
// columns with one instruction; the ids are then looked up within each
// quarter of a register, a row in each.
#define VX_BLOCK_AVX512 "avx512f,avx512bw,avx512vbmi"

struct ByteColumnQuads
{
	__m512i first, second, third, fourth;
};

// The columns of four rows of nodes at words, the row's in each quarter.
[[gnu::target(VX_BLOCK_AVX512)]] inline ByteColumnQuads byte_column_quads(const void *words)
{
	// Two rows' first and second bytes (ids), then their third and fourth
	// (parameters): from rows a and b, quarters a.first, b.first, a.second,
	// b.second.
	static constexpr auto pick = [](u32 first_column) {
		alignas(64) std::array<u8, 64> index{};
		for (u32 j = 0; j < 64; j++)
			index[j] = (u8)((j % 16) * 4 + first_column + j / 32 + 64 * (j / 16 % 2));
		return index;
	};
	// The tables are not 64-byte aligned: loaded unaligned.
	static constexpr std::array<u8, 64> ids_index = pick(0), params_index = pick(2);
	const __m512i ids = _mm512_loadu_si512(ids_index.data());
	const __m512i params = _mm512_loadu_si512(params_index.data());
	const auto *at = reinterpret_cast<const __m512i *>(words);
	const __m512i row0 = _mm512_loadu_si512(at), row1 = _mm512_loadu_si512(at + 1);
	const __m512i row2 = _mm512_loadu_si512(at + 2), row3 = _mm512_loadu_si512(at + 3);
	const __m512i ids01 = _mm512_permutex2var_epi8(row0, ids, row1);
	const __m512i ids23 = _mm512_permutex2var_epi8(row2, ids, row3);
	const __m512i params01 = _mm512_permutex2var_epi8(row0, params, row1);
	const __m512i params23 = _mm512_permutex2var_epi8(row2, params, row3);
	// Quarters 0 and 1 of each, then quarters 2 and 3 of each.
	const __m512i halves0 = _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 10, 11);
	const __m512i halves1 = _mm512_setr_epi64(4, 5, 6, 7, 12, 13, 14, 15);
	return {_mm512_permutex2var_epi64(ids01, halves0, ids23),
			_mm512_permutex2var_epi64(ids01, halves1, ids23),
			_mm512_permutex2var_epi64(params01, halves0, params23),
			_mm512_permutex2var_epi64(params01, halves1, params23)};
}

// Stores four rows of big-endian ids given as each row's first and last
// eight nodes in the quarters of two registers.
[[gnu::target(VX_BLOCK_AVX512)]] inline void store_row_quad(u8 *out, __m512i first_eights,
		__m512i last_eights)
{
	const __m512i rows01 = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
	const __m512i rows23 = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
	_mm512_storeu_si512(out, _mm512_permutex2var_epi64(first_eights, rows01, last_eights));
	_mm512_storeu_si512(out + 64, _mm512_permutex2var_epi64(first_eights, rows23, last_eights));
}
#endif

// The network form's ids: the nodes' own.
struct NetworkIds
{
	void writePlain(const MapNode *nodes, u8 *out)
	{
		for (u32 k = 0; k < 16; k++)
			writeU16(out + 2 * k, nodes[k].param0);
	}
#if defined(__SSE2__)
	void write(const MapNode *, __m128i ids_lo, __m128i ids_hi, u8 *out)
	{
		_mm_storeu_si128(reinterpret_cast<__m128i *>(out), ids_lo);
		_mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), ids_hi);
	}

	struct Shuffled
	{
		explicit Shuffled(NetworkIds &) {}
		void write(const MapNode *, __m128i low, __m128i high, u8 *out)
		{
			_mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(high, low));
			_mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16),
					_mm_unpackhi_epi8(high, low));
		}
	};

	struct ShuffledPairs
	{
		explicit ShuffledPairs(NetworkIds &) {}
		[[gnu::target("avx2")]] void write(const MapNode *, __m256i low, __m256i high, u8 *out)
		{
			store_row_pair(out, _mm256_unpacklo_epi8(high, low), _mm256_unpackhi_epi8(high, low));
		}
	};

	struct ShuffledQuads
	{
		explicit ShuffledQuads(NetworkIds &) {}
		[[gnu::target(VX_BLOCK_AVX512)]] void write(const MapNode *, __m512i low, __m512i high,
				u8 *out)
		{
			store_row_quad(out, _mm512_unpacklo_epi8(high, low), _mm512_unpackhi_epi8(high, low));
		}
	};
#endif
};

// The disk form's ids, looked up in the block-local table; a content seen
// for the first time gets the next local id.
struct DiskIds
{
	explicit DiskIds(LocalIds &local) : local(local)
	{
#if defined(__SSE2__)
		// An empty slot holds an id of another slot, which no node can match.
		for (u32 slot = 0; slot < 16; slot++)
			recent[slot] = slot ^ 1;
#endif
	}

	LocalIds &local;
	const u16 *lookup = local.entries();

	// One entry per node, handing out local ids as nodes are met. Entries
	// are gathered four to a word, a store each.
	void writePlain(const MapNode *__restrict nodes, u8 *__restrict out)
	{
		// A block has at most 4096 contents, so a local id's high byte,
		// the low byte of its entry, is below 0x10; a missing entry's is
		// 0xFF. One test of all the entries ORed together finds a missing
		// one.
		static_assert(MapBlock::nodecount <= 0x1000);
		u64 all = 0;
#pragma GCC unroll 4
		for (u32 q = 0; q < 16; q += 4) {
			u64 word = 0;
#pragma GCC unroll 4
			for (u32 k = 0; k < 4; k++)
				word |= (u64)lookup[nodes[q + k].param0] << 16 * k;
			all |= word;
			std::memcpy(out + 2 * q, &word, 8);
		}
		const bool missing = (all & 0x00F000F000F000F0) != 0;
		if (missing) [[unlikely]] {
			// In node order, so ids keep the order of first appearance.
			for (u32 k = 0; k < 16; k++) {
				u16 entry = lookup[nodes[k].param0];
				if (entry == LocalIds::NO_ENTRY)
					entry = local.add(nodes[k].param0);
				std::memcpy(out + 2 * k, &entry, 2);
			}
		}
	}

#if defined(__SSE2__)
	void write(const MapNode *nodes, __m128i ids_lo, __m128i ids_hi, u8 *out)
	{
		// Rows of one content (stone, air, water) are the usual case and
		// cost one look-up. Equal ids are equal in either byte order.
		const __m128i first = _mm_set1_epi16((short)swap_bytes(nodes[0].param0));
		const __m128i same = _mm_and_si128(_mm_cmpeq_epi16(ids_lo, first),
				_mm_cmpeq_epi16(ids_hi, first));
		if (_mm_movemask_epi8(same) == 0xFFFF) {
			u16 entry = lookup[nodes[0].param0];
			if (entry == LocalIds::NO_ENTRY) [[unlikely]]
				entry = local.add(nodes[0].param0);
			const __m128i ids = _mm_set1_epi16((short)entry);
			_mm_storeu_si128(reinterpret_cast<__m128i *>(out), ids);
			_mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), ids);
			return;
		}
		writePlain(nodes, out);
	}

	// The writers of rows below look mixed rows (the ground's surface,
	// water against air, ores in stone) up without a look-up a node. A
	// block holds few contents, so the last one met of each value of an
	// id's low four bits is kept with its entry in a slot of sixteen, and
	// one byte shuffle looks up all sixteen nodes of a row at once. A row
	// with a node the slots do not hold (a content not met yet, or two whose
	// low bits agree) goes through the table and refills the slots. The
	// slots stay in registers from row to row: a writer of rows lives on its
	// caller's stack and only the table's path goes through memory.

	// One row through the table, each node's content put in its slot.
	void writeRemembering(const MapNode *nodes, u8 *out)
	{
		for (u32 k = 0; k < 16; k++) {
			const u16 id = nodes[k].param0;
			u16 entry = lookup[id];
			if (entry == LocalIds::NO_ENTRY) [[unlikely]]
				entry = local.add(id);
			std::memcpy(out + 2 * k, &entry, 2);
			recent[id & 0x0F] = id | (u32)entry << 16;
		}
	}

	// Writes again, through the table, the rows of a group that have a
	// node the slots did not hold: bit 16 * row + k of held is set where
	// node k of the row matched its slot. A row whose nodes all matched
	// holds no content met for the first time, so its ids are right as
	// written and rewriting the others in order keeps the order of first
	// appearance.
	void writeMissedRows(const MapNode *nodes, u64 held, u32 rows, u8 *out)
	{
		for (u32 row = 0; row < rows; row++) {
			if ((held >> 16 * row & 0xFFFF) != 0xFFFF)
				writeRemembering(nodes + 16 * row, out + 32 * row);
		}
	}

	// The slots as a row of nodes: the global id, then its entry, whose
	// bytes are in written order.
	alignas(16) u32 recent[16];

	class Shuffled
	{
	public:
		[[gnu::target("ssse3")]] explicit Shuffled(DiskIds &ids) : m_ids(ids) { load(); }

		[[gnu::target("ssse3")]] void write(const MapNode *nodes, __m128i low, __m128i high,
				u8 *out)
		{
			const __m128i slot = _mm_and_si128(low, _mm_set1_epi8(0x0F));
			const __m128i held = _mm_and_si128(
					_mm_cmpeq_epi8(_mm_shuffle_epi8(m_slots.first, slot), low),
					_mm_cmpeq_epi8(_mm_shuffle_epi8(m_slots.second, slot), high));
			if (_mm_movemask_epi8(held) != 0xFFFF) [[unlikely]] {
				m_ids.writeRemembering(nodes, out);
				load();
				return;
			}
			// Entries are big-endian: the high byte is written first.
			const __m128i first = _mm_shuffle_epi8(m_slots.third, slot);
			const __m128i second = _mm_shuffle_epi8(m_slots.fourth, slot);
			_mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(first, second));
			_mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16),
					_mm_unpackhi_epi8(first, second));
		}

	private:
		[[gnu::target("ssse3")]] void load() { m_slots = byte_columns(m_ids.recent); }

		DiskIds &m_ids;
		ByteColumns m_slots;
	};

	class ShuffledPairs
	{
	public:
		[[gnu::target("avx2")]] explicit ShuffledPairs(DiskIds &ids) : m_ids(ids) { load(); }

		[[gnu::target("avx2")]] void write(const MapNode *nodes, __m256i low, __m256i high,
				u8 *out)
		{
			const __m256i slot = _mm256_and_si256(low, _mm256_set1_epi8(0x0F));
			const __m256i held = _mm256_and_si256(
					_mm256_cmpeq_epi8(_mm256_shuffle_epi8(m_slots.first, slot), low),
					_mm256_cmpeq_epi8(_mm256_shuffle_epi8(m_slots.second, slot), high));
			const __m256i first = _mm256_shuffle_epi8(m_slots.third, slot);
			const __m256i second = _mm256_shuffle_epi8(m_slots.fourth, slot);
			store_row_pair(out, _mm256_unpacklo_epi8(first, second),
					_mm256_unpackhi_epi8(first, second));
			const u32 held_bits = (u32)_mm256_movemask_epi8(held);
			if (held_bits != 0xFFFFFFFF) [[unlikely]] {
				m_ids.writeMissedRows(nodes, held_bits, 2, out);
				load();
			}
		}

	private:
		[[gnu::target("avx2")]] void load()
		{
			m_slots = byte_column_pairs(m_ids.recent, m_ids.recent);
		}

		DiskIds &m_ids;
		ByteColumnPairs m_slots;
	};

	class ShuffledQuads
	{
	public:
		[[gnu::target(VX_BLOCK_AVX512)]] explicit ShuffledQuads(DiskIds &ids) : m_ids(ids)
		{
			load();
		}

		[[gnu::target(VX_BLOCK_AVX512)]] void write(const MapNode *nodes, __m512i low,
				__m512i high, u8 *out)
		{
			const __m512i slot = _mm512_and_si512(low, _mm512_set1_epi8(0x0F));
			const __mmask64 held = _mm512_mask_cmpeq_epi8_mask(
					_mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(m_low, slot), low),
					_mm512_shuffle_epi8(m_high, slot), high);
			const __m512i first = _mm512_shuffle_epi8(m_entry_first, slot);
			const __m512i second = _mm512_shuffle_epi8(m_entry_second, slot);
			store_row_quad(out, _mm512_unpacklo_epi8(first, second),
					_mm512_unpackhi_epi8(first, second));
			if (held != ~(__mmask64)0) [[unlikely]] {
				m_ids.writeMissedRows(nodes, held, 4, out);
				load();
			}
		}

	private:
		[[gnu::target(VX_BLOCK_AVX512)]] void load()
		{
			// The zero-masked broadcast with every lane kept is the plain
			// one, of which gcc warns that its own undefined value is used.
			constexpr __mmask16 every = 0xFFFF;
			const ByteColumns slots = byte_columns(m_ids.recent);
			m_low = _mm512_maskz_broadcast_i32x4(every, slots.first);
			m_high = _mm512_maskz_broadcast_i32x4(every, slots.second);
			m_entry_first = _mm512_maskz_broadcast_i32x4(every, slots.third);
			m_entry_second = _mm512_maskz_broadcast_i32x4(every, slots.fourth);
		}

		DiskIds &m_ids;
		__m512i m_low, m_high, m_entry_first, m_entry_second;
	};
#endif
};

// The arrays: big-endian content ids, then every param1, then every param2.
struct NodeArrays
{
	static_assert(sizeof(MapNode) == 4 && MapBlock::nodecount % 16 == 0);

	explicit NodeArrays(u8 *out) :
		param0s(out), param1s(out + 2 * MapBlock::nodecount),
		param2s(out + 3 * MapBlock::nodecount)
	{}

	u8 *const param0s;
	u8 *const param1s;
	u8 *const param2s;
};

template <typename Ids>
void write_bulk_plain(const MapNode *__restrict nodes, Ids &ids, u8 *__restrict out)
{
	const NodeArrays arrays(out);
	for (u32 i = 0; i < MapBlock::nodecount; i += 16) {
		ids.writePlain(nodes + i, arrays.param0s + 2 * i);
		u8 group1[16], group2[16];
		for (u32 k = 0; k < 16; k++) {
			group1[k] = nodes[i + k].param1;
			group2[k] = nodes[i + k].param2;
		}
		std::memcpy(arrays.param1s + i, group1, 16);
		std::memcpy(arrays.param2s + i, group2, 16);
	}
}

#if defined(__SSE2__)
// A node in a 32-bit lane reads, from the low end: param0 (two bytes),
// param1, param2. SSE2 separates them with shifts and saturating packs.
template <typename Ids>
void write_bulk_sse2(const MapNode *__restrict nodes, Ids &ids, u8 *__restrict out)
{
	const NodeArrays arrays(out);
	const __m128i low_byte = _mm_set1_epi32(0xFF);
	// The low 16 bits of each lane, sign-extended so that packing with
	// signed saturation keeps every value as it is.
	auto param0 = [](__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); };
	auto param1 = [low_byte](__m128i v) { return _mm_and_si128(_mm_srli_epi32(v, 16), low_byte); };
	auto param2 = [](__m128i v) { return _mm_srli_epi32(v, 24); };
	auto big_endian = [](__m128i v) {
		return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
	};
	for (u32 i = 0; i < MapBlock::nodecount; i += 16) {
		const auto *at = reinterpret_cast<const __m128i *>(nodes + i);
		const __m128i a = _mm_loadu_si128(at), b = _mm_loadu_si128(at + 1);
		const __m128i c = _mm_loadu_si128(at + 2), d = _mm_loadu_si128(at + 3);
		ids.write(nodes + i, big_endian(_mm_packs_epi32(param0(a), param0(b))),
				big_endian(_mm_packs_epi32(param0(c), param0(d))), arrays.param0s + 2 * i);
		const __m128i p1s = _mm_packus_epi16(_mm_packs_epi32(param1(a), param1(b)),
				_mm_packs_epi32(param1(c), param1(d)));
		const __m128i p2s = _mm_packus_epi16(_mm_packs_epi32(param2(a), param2(b)),
				_mm_packs_epi32(param2(c), param2(d)));
		_mm_storeu_si128(reinterpret_cast<__m128i *>(arrays.param1s + i), p1s);
		_mm_storeu_si128(reinterpret_cast<__m128i *>(arrays.param2s + i), p2s);
	}
}

template <typename Ids>
[[gnu::target("ssse3")]] void write_bulk_ssse3(const MapNode *__restrict nodes, Ids &ids,
		u8 *__restrict out)
{
	const NodeArrays arrays(out);
	typename Ids::Shuffled rows(ids);
	for (u32 i = 0; i < MapBlock::nodecount; i += 16) {
		const ByteColumns row = byte_columns(nodes + i);
		rows.write(nodes + i, row.first, row.second, arrays.param0s + 2 * i);
		_mm_storeu_si128(reinterpret_cast<__m128i *>(arrays.param1s + i), row.third);
		_mm_storeu_si128(reinterpret_cast<__m128i *>(arrays.param2s + i), row.fourth);
	}
}

// Two rows a step; each parameter array takes both in one store.
template <typename Ids>
[[gnu::target("avx2")]] void write_bulk_avx2(const MapNode *__restrict nodes, Ids &ids,
		u8 *__restrict out)
{
	const NodeArrays arrays(out);
	typename Ids::ShuffledPairs rows(ids);
	for (u32 i = 0; i < MapBlock::nodecount; i += 32) {
		const ByteColumnPairs pair = byte_column_pairs(nodes + i, nodes + i + 16);
		rows.write(nodes + i, pair.first, pair.second, arrays.param0s + 2 * i);
		_mm256_storeu_si256(reinterpret_cast<__m256i *>(arrays.param1s + i), pair.third);
		_mm256_storeu_si256(reinterpret_cast<__m256i *>(arrays.param2s + i), pair.fourth);
	}
}

// Four rows a step.
template <typename Ids>
[[gnu::target(VX_BLOCK_AVX512)]] void write_bulk_avx512(const MapNode *__restrict nodes,
		Ids &ids, u8 *__restrict out)
{
	const NodeArrays arrays(out);
	typename Ids::ShuffledQuads rows(ids);
	for (u32 i = 0; i < MapBlock::nodecount; i += 64) {
		const ByteColumnQuads quad = byte_column_quads(nodes + i);
		rows.write(nodes + i, quad.first, quad.second, arrays.param0s + 2 * i);
		_mm512_storeu_si512(arrays.param1s + i, quad.third);
		_mm512_storeu_si512(arrays.param2s + i, quad.fourth);
	}
}
#endif

BlockVectorPath best_vector_path()
{
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
	// Also called from a static initialiser, which may run before the
	// compiler's own detection has.
	__builtin_cpu_init();
	if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi"))
		return BlockVectorPath::Avx512;
	if (__builtin_cpu_supports("avx2"))
		return BlockVectorPath::Avx2;
	if (__builtin_cpu_supports("ssse3"))
		return BlockVectorPath::Ssse3;
#endif
#if defined(__SSE2__)
	return BlockVectorPath::Sse2;
#else
	return BlockVectorPath::Plain;
#endif
}

std::atomic<BlockVectorPath> g_vector_path{best_vector_path()};

template <typename Ids>
void write_bulk(const MapNode *nodes, Ids &ids, u8 *out)
{
	switch (g_vector_path.load(std::memory_order_relaxed)) {
#if defined(__SSE2__)
	case BlockVectorPath::Avx512:
		write_bulk_avx512(nodes, ids, out);
		return;
	case BlockVectorPath::Avx2:
		write_bulk_avx2(nodes, ids, out);
		return;
	case BlockVectorPath::Ssse3:
		write_bulk_ssse3(nodes, ids, out);
		return;
	case BlockVectorPath::Sse2:
		write_bulk_sse2(nodes, ids, out);
		return;
#endif
	default:
		write_bulk_plain(nodes, ids, out);
	}
}

// The node arrays of a block whose nodes are given, or of a uniform block
// whose one node stands for all; local for the disk form's ids.
void write_nodes(const MapNode *nodes, bool uniform, u8 *out, LocalIds *local)
{
	constexpr u32 nodecount = MapBlock::nodecount;
	if (uniform) {
		u16 id = nodes[0].param0;
		if (local) {
			id = swap_bytes(local->entries()[id]);
			if (id == LocalIds::NO_ENTRY)
				id = swap_bytes(local->add(nodes[0].param0));
		}
		for (u32 i = 0; i < nodecount; i++)
			writeU16(out + 2 * i, id);
		std::memset(out + 2 * nodecount, nodes[0].param1, nodecount);
		std::memset(out + 3 * nodecount, nodes[0].param2, nodecount);
	} else if (local) {
		DiskIds ids(*local);
		write_bulk(nodes, ids, out);
	} else {
		NetworkIds ids;
		write_bulk(nodes, ids, out);
	}
}

// Version 29's disk form stores the mapping before the nodes, and the
// mapping is known only once the nodes are written. The nodes go first, far
// enough into the record for the usual mapping to fit before them, and
// the bytes before the mapping then move up to meet it; a mapping longer
// than the room moves the nodes instead.
void write_nodes_before_mapping(RecordBuffer &record, LocalIds &local, const MapNode *nodes,
		bool uniform, u32 timestamp)
{
	constexpr size_t ROOM = 4096;
	const size_t before = record.size();
	record.grow(ROOM + BULK_SIZE);
	write_nodes(nodes, uniform, record.data() + before + ROOM, &local);

	const size_t header_size = 4 + local.mappingSize() + 2;
	u8 *header;
	if (header_size <= ROOM) {
		const size_t gap = ROOM - header_size;
		std::memmove(record.data() + gap, record.data(), before);
		record.dropFront(gap);
		header = record.data() + before;
	} else {
		record.grow(header_size - ROOM);
		header = record.data() + before;
		std::memmove(header + header_size, header + ROOM, BULK_SIZE);
	}
	writeU32(header, timestamp);
	local.writeMapping(header + 4);
	writeU8(header + header_size - 2, CONTENT_WIDTH);
	writeU8(header + header_size - 1, PARAMS_WIDTH);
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

	LocalIds *local = nullptr;
	if (disk)
		local = &LocalIds::giveClearedThreadLocalInstance(m_gamedef->getNodeDefManager());
	if (disk && version >= 29) {
		write_nodes_before_mapping(record, *local, data.get(), m_is_mono_block, m_timestamp);
	} else {
		record.putU8(CONTENT_WIDTH);
		record.putU8(PARAMS_WIDTH);
		if (version < 29)
			record.flushTo(os_compressed);
		write_nodes(data.get(), m_is_mono_block, record.grow(BULK_SIZE), local);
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
			local->writeMapping(record.grow(local->mappingSize()));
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

void MapBlock::deSerialize(std::istream &is, u8 version, bool disk, u64 inflate_limit,
		u64 inventory_slots)
{
	if (version > SER_FMT_VER_HIGHEST_WRITE)
		throw_unsupported_format();

	traceRead("");
	// Also a read that throws halfway has changed the block.
	renewChangeStamp();

	if (version >= 29) {
		std::stringstream in_raw(std::ios_base::binary | std::ios_base::in |
				std::ios_base::out);
		if (inflate_limit != 0)
			decompressBounded(is, in_raw, CompressionMethod::Zstd, inflate_limit, "A map block");
		else
			decompressZstd(is, in_raw);
		deSerializeUncompressed(in_raw, version, disk, inventory_slots);
	} else {
		deSerialize_pre29(is, version, disk, inflate_limit, inventory_slots);
	}
	renewChangeStamp();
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

void MapBlock::deSerializeUncompressed(std::istream &is, u8 version, bool disk,
		u64 inventory_slots)
{
	// An existing block read again: copies of its old state are stale.
	renewChangeStamp();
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
	m_node_metadata.deSerialize(is, m_gamedef->getItemDefManager(), false, inventory_slots);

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

void MapBlock::deSerialize_pre29(std::istream &is, u8 version, bool disk, u64 inflate_limit,
		u64 inventory_slots)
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
		// The node data has a fixed size: a peer's longer stream is refused
		// before it is inflated whole (stored blocks stay readable as ever).
		const u64 nodes_limit =
				inflate_limit != 0 ? (u64)nodecount * (content_width + PARAMS_WIDTH) : 0;
		decompress(is, nodes, version, nodes_limit);
		MapNode::deSerializeBulk(nodes, version, data.get(), nodecount, content_width,
				PARAMS_WIDTH);
	}

	traceRead(": Node metadata");
	try {
		std::stringstream meta(std::ios_base::binary | std::ios_base::in |
				std::ios_base::out);
		decompress(is, meta, version, inflate_limit);
		if (version == 22) {
			content_nodemeta_deserialize_legacy(meta, &m_node_metadata, &m_node_timers,
					m_gamedef->getItemDefManager());
		} else {
			m_node_metadata.deSerialize(meta, m_gamedef->getItemDefManager(), false,
					inventory_slots);
		}
	} catch (DataLimitError &) {
		// Not a broken entry but more than the reader allows at all.
		throw;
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

bool vectorPathAvailable(BlockVectorPath path)
{
	switch (path) {
	case BlockVectorPath::Plain:
		return true;
	case BlockVectorPath::Sse2:
	case BlockVectorPath::Ssse3:
	case BlockVectorPath::Avx2:
	case BlockVectorPath::Avx512:
		// Each path needs what the ones before it need.
		return best_vector_path() >= path;
	}
	return false;
}

BlockVectorPath vectorPathInUse()
{
	return g_vector_path.load();
}

void useVectorPath(BlockVectorPath path)
{
	if (!vectorPathAvailable(path))
		throw BaseException("this processor lacks the vector instructions asked for");
	g_vector_path.store(path);
}
