// The node metadata list readers on hostile bytes: the list of blocks and
// of the change message, and the legacy per-kind form of old blocks; what
// was read must write again.
//
// Input: a flags byte (bit 0 absolute positions, bit 1 the legacy reader),
// then the stream.
#include "tests/support/fuzz.h"
#include "tests/support/fuzz_stream.h"
#include "world/block/legacy_node_metadata.h"
#include "world/block/nodemetadata.h"
#include "world/block/nodetimer.h"
#include "world/items/itemdef.h"

VX_FUZZ_TARGET(node_metadata_list)
{
	if (size == 0)
		return 0;
	const bool absolute = data[0] & 1;
	const bool legacy = data[0] & 2;
	const auto idef = createItemDefManager();
	return vxtest::fuzz_stream(data + 1, size - 1, [&](std::istream &is) {
		NodeMetadataList list;
		NodeTimerList timers;
		if (legacy)
			content_nodemeta_deserialize_legacy(is, &list, &timers, idef.get());
		else
			list.deSerialize(is, idef.get(), absolute);
		std::ostringstream os;
		list.serialize(os, 29, true, absolute, true);
		timers.serialize(os, 29);
	});
}
