// The readers a client runs on a server's world data, each with the limits
// the client gives it: a map block in the network form (its inflation and
// metadata slots bounded), a node metadata message (zlib inflated within
// its limit, then its slots bounded), and an inventory text (its slots
// bounded). Past a limit a reader throws DataLimitError, a kind of
// SerializationError; nothing else may escape, and what was read writes
// again.
//
// Input: a selector byte, then
//   0: a serialisation version byte, then the block record;
//   1: node metadata as it is before compression (the harness compresses
//      it, so the fuzzer works on the list rather than on zlib);
//   2: a node metadata message's compressed bytes as they arrive;
//   3: an inventory text.
#include <memory>
#include <sstream>
#include <string>

#include "base/encoding/compression.h"
#include "base/system/exceptions.h"
#include "client/core/server_data_limits.h"
#include "tests/support/fuzz.h"
#include "tests/support/fuzz_stream.h"
#include "tests/support/test_gamedef.h"
#include "tests/support/test_items.h"
#include "world/block/mapblock.h"
#include "world/block/nodemetadata.h"
#include "world/items/inventory.h"

namespace
{

void read_node_metadata_message(const std::string &compressed, IItemDefManager *idef)
{
	std::istringstream is(decompressBounded(compressed, CompressionMethod::Zlib,
					server_limits::k_nodemeta_inflate, "Node metadata"),
			std::ios::binary);
	NodeMetadataList list;
	list.deSerialize(is, idef, true, server_limits::k_nodemeta_message_slots);
	std::ostringstream os(std::ios::binary);
	list.serialize(os, 29, false, true, true);
}

} // namespace

VX_FUZZ_TARGET(client_world_readers)
{
	if (size < 1)
		return 0;
	const u8 selector = data[0] % 4;
	static vxtest::TestGameDef gamedef(vxtest::TestGameDef::CLIENT);
	static const auto idef = vxtest::test_items();
	const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
	switch (selector) {
	case 0: {
		if (rest.empty())
			return 0;
		const u8 version = (u8)rest[0];
		return vxtest::fuzz_stream(data + 2, size - 2, [&](std::istream &is) {
			MapBlock block(v3s16(1, 2, 3), &gamedef);
			try {
				block.deSerialize(is, version, false, server_limits::k_block_inflate,
						server_limits::k_block_metadata_slots);
			} catch (const VersionMismatchException &) {
				return;
			}
			std::ostringstream os(std::ios::binary);
			block.serialize(os, 29, false, -1);
		});
	}
	case 1: {
		std::ostringstream compressed(std::ios::binary);
		compressZlib(rest, compressed);
		try {
			read_node_metadata_message(compressed.str(), idef.get());
		} catch (const SerializationError &) {
		}
		return 0;
	}
	case 2:
		try {
			read_node_metadata_message(rest, idef.get());
		} catch (const SerializationError &) {
		}
		return 0;
	default:
		return vxtest::fuzz_stream(data + 1, size - 1, [&](std::istream &is) {
			Inventory inv(idef.get());
			inv.setSlotLimit(server_limits::k_inventory_slots);
			inv.addList("main", 32);
			try {
				inv.deSerialize(is);
			} catch (const SerializationError &) {
			}
			std::ostringstream os;
			inv.serialize(os);
		});
	}
}
