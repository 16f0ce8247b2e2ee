// The map block forms of versions 0 to 21, which older worlds may still
// hold on disk: before blocks carried their own name-id mapping and before
// the bulk node layout. Nothing writes them any more. The reader brings the
// old content ids into the running game's id space and rewrites the few
// node encodings older games used.
#include <sstream>
#include <vector>

#include "base/encoding/compression.h"
#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "world/block/legacy_node_metadata.h"
#include "world/block/mapblock.h"
#include "world/common/gamedef.h"
#include "world/common/legacy_content_ids.h"
#include "world/common/name_id_mapping.h"
#include "world/nodes/nodedef.h"

namespace
{

constexpr const char *PRE22 = "void MapBlock::deSerialize_pre22(std::istream &, u8, bool)";

// Metadata of an old block is inventories and texts; no real block came near
// this, and the bound keeps a hostile stream from inflating without end.
constexpr u64 LEGACY_METADATA_MAX = 64 * 1024 * 1024;

const std::string SHORT_DATA = std::string(PRE22) + ": not enough input data";
const std::string WRONG_NODE_COUNT =
		std::string(PRE22) + ": decompress resulted in size other than nodecount*3";

[[noreturn]] void throw_short_data()
{
	throw SerializationError(SHORT_DATA);
}

// One byte that must arrive.
u8 read_byte(std::istream &is)
{
	char c;
	is.read(&c, 1);
	if (is.gcount() != 1)
		throw_short_data();
	return (u8)c;
}

// One compressed array that must hold exactly `size` bytes; a shorter or
// longer one throws SerializationError with `wrong_size`.
std::string read_compressed(std::istream &is, u8 version, size_t size,
		const std::string &wrong_size)
{
	std::ostringstream os(std::ios::binary);
	try {
		decompress(is, os, version, size);
	} catch (DecompressLimitError &) {
		throw SerializationError(wrong_size);
	}
	std::string s = os.str();
	if (s.size() != size)
		throw SerializationError(wrong_size);
	return s;
}

// Bit tests in the old wallmounted order, the first match winning.
u8 legacy_wallmounted_to_param2(u8 old)
{
	static const struct
	{
		u8 bit;
		u8 dir;
	} order[] = {{0x04, 0}, {0x08, 1}, {0x01, 2}, {0x02, 3}, {0x10, 4}, {0x20, 5}};
	for (const auto &o : order) {
		if (old & o.bit)
			return o.dir;
	}
	return 0;
}

} // namespace

void MapBlock::deSerialize_pre22(std::istream &is, u8 version, bool disk)
{
	m_is_underground = false;
	m_lighting_complete = LIGHTING_COMPLETE_ALL;
	m_generated = true;
	m_is_air = false;

	const u32 ser_length = MapNode::serializedLength(version);
	std::vector<u8> databuf((size_t)nodecount * ser_length);

	if (version <= 3 || version == 5 || version == 6) {
		m_is_underground = read_byte(is) != 0;
		is.read(reinterpret_cast<char *>(databuf.data()), databuf.size());
		if ((size_t)is.gcount() != databuf.size())
			throw_short_data();
	} else if (version <= 10) {
		m_is_underground = read_byte(is) != 0;
		// One array per node byte: contents, param1 and, from 10, param2.
		const u32 arrays = version == 10 ? 3 : 2;
		for (u32 k = 0; k < arrays; k++) {
			const std::string s = read_compressed(is, version, nodecount, SHORT_DATA);
			for (u32 i = 0; i < nodecount; i++)
				databuf[i * ser_length + k] = s[i];
		}
	} else {
		const u8 flags = readU8(is);
		m_is_underground = (flags & 0x01) != 0;
		if (version >= 18)
			m_generated = (flags & 0x08) == 0;

		const std::string s =
				read_compressed(is, version, (size_t)nodecount * 3, WRONG_NODE_COUNT);
		for (u32 i = 0; i < nodecount; i++) {
			databuf[i * 3 + 0] = s[i];
			databuf[i * 3 + 1] = s[nodecount + i];
			databuf[i * 3 + 2] = s[2 * nodecount + i];
		}

		if (version >= 14) {
			try {
				std::string meta_bytes;
				if (version <= 15) {
					meta_bytes = deSerializeString16(is);
				} else {
					std::ostringstream meta_os(std::ios::binary);
					decompress(is, meta_os, version, LEGACY_METADATA_MAX);
					meta_bytes = meta_os.str();
				}
				std::istringstream meta(meta_bytes, std::ios::binary);
				content_nodemeta_deserialize_legacy(meta, &m_node_metadata, &m_node_timers,
						m_gamedef->getItemDefManager());
			} catch (SerializationError &) {
				warningstream << "MapBlock::deSerialize(): Ignoring an error"
						<< " while deserializing node metadata" << std::endl;
			}
		}
	}

	for (u32 i = 0; i < nodecount; i++)
		data[i].deSerialize(&databuf[(size_t)i * ser_length], version);

	if (disk) {
		m_timestamp = BLOCK_TIMESTAMP_UNDEFINED;
		bool has_mapping = false;
		if (version >= 9) {
			const u16 object_count = readU16(is);
			if (object_count != 0) {
				warningstream << "MapBlock::deSerialize_pre22(): "
						<< "Ignoring stuff coming at and after MBOs" << std::endl;
				// Before 21 the names are the fixed legacy table, which the
				// objects do not hide; a version 21 mapping lies behind them.
				if (version == 21) {
					std::ostringstream msg;
					msg << "MapBlock::deSerialize_pre22(): block " << m_pos
						<< " holds old block objects in front of its name-id mapping";
					throw SerializationError(msg.str());
				}
			} else {
				if (version >= 15)
					m_static_objects.deSerialize(is);
				if (version >= 17) {
					m_timestamp = readU32(is);
					m_disk_timestamp = m_timestamp;
				}
				has_mapping = version == 21;
			}
		}

		NameIdMapping nimap;
		if (has_mapping)
			nimap.deSerialize(is);
		else
			content_mapnode_get_name_id_mapping(&nimap);
		correctBlockNodeIds(&nimap, data.get(), m_gamedef);
	}

	// Encodings of older games: ores kept in stone's param1, facedir and
	// wallmounted directions in other bits.
	const NodeDefManager *nodedef = m_gamedef->getNodeDefManager();
	const content_t stone = nodedef->getId("default:stone");
	const content_t coal = nodedef->getId("default:stone_with_coal");
	const content_t iron = nodedef->getId("default:stone_with_iron");
	for (u32 i = 0; i < nodecount; i++) {
		MapNode &n = data[i];
		const ContentFeatures &f = nodedef->get(n.getContent());
		if (n.getContent() == stone && n.param1 == 1) {
			n.param0 = coal;
			n.param1 = 0;
		} else if (n.getContent() == stone && n.param1 == 2) {
			n.param0 = iron;
			n.param1 = 0;
		}
		if (f.legacy_facedir_simple) {
			n.param2 = n.param1;
			n.param1 = 0;
		}
		if (f.legacy_wallmounted)
			n.param2 = legacy_wallmounted_to_param2(n.param2);
	}
}
