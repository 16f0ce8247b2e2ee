// Messages a hostile server sends to make the client hold or inflate more
// than it allows: map blocks and node metadata that inflate past their
// limits, inventory texts asking for many slots. Shared by the dispatcher
// tests and the loopback table.
#pragma once

#include <optional>
#include <sstream>
#include <string>

#include "base/encoding/compression.h"
#include "tests/support/wire_payload.h"
#include "world/block/mapblock.h"

namespace vxtest
{

inline std::string hostile_zstd(const std::string &s)
{
	std::ostringstream os(std::ios::binary);
	compressZstd(s, os);
	return os.str();
}

inline std::string hostile_zlib(const std::string &s)
{
	std::ostringstream os(std::ios::binary);
	compressZlib(s, os);
	return os.str();
}

// A version 29 block message at p: a real block's header and nodes of
// `content` (every other one `content_between` when given), its metadata
// and `padding` bytes after them.
inline std::string block_message(v3s16 p, content_t content, size_t padding,
		const std::string &metadata = std::string(1, '\0'),
		std::optional<content_t> content_between = std::nullopt)
{
	std::ostringstream plain(std::ios::binary);
	// The uncompressed record: flags, lighting, widths, nodes, metadata.
	plain.put(0);
	plain.put(0);
	plain.put(0);
	plain.put(2);
	plain.put(2);
	for (u32 i = 0; i < MapBlock::nodecount; i++) {
		const content_t c = i % 2 && content_between ? *content_between : content;
		plain.put((char)(c >> 8)).put((char)c);
	}
	plain << std::string(MapBlock::nodecount * 2, '\0');
	plain << metadata;
	plain << std::string(padding, '\0');
	return WirePayload().v3s16v(p).raw(hostile_zstd(plain.str())).u8v(0).str();
}

// An inventory text of `lists` lists of `slots` slots each, every slot
// empty: a few bytes a list.
inline std::string inventory_text(int lists, u32 slots)
{
	std::string text;
	for (int i = 0; i < lists; i++)
		text += "List l" + std::to_string(i) + " " + std::to_string(slots) + "\nEndInventoryList\n";
	return text + "EndInventory\n";
}

// Node metadata of `entries` nodes of one block, each with an inventory
// of one list of `slots` slots; positions absolute as in the metadata
// message, or packed as in a block.
inline std::string metadata_with_inventories(int entries, u32 slots, bool absolute = true)
{
	WirePayload b;
	b.u8v(2).u16v((u16)entries);
	for (int i = 0; i < entries; i++) {
		if (absolute)
			b.v3s16v(v3s16(i % 16, i / 16 % 16, i / 256));
		else
			b.u16v((u16)i);
		b.u32v(0);
		b.raw(inventory_text(1, slots));
	}
	return b.str();
}

} // namespace vxtest
