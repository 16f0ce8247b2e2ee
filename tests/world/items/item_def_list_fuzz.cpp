// The item definition list a server sends: bad lists throw, a hand without
// tool capabilities included, and the manager keeps answering lookups.
#include "tests/support/fuzz.h"
#include "tests/support/fuzz_stream.h"
#include "world/items/itemdef.h"

VX_FUZZ_TARGET(item_def_list)
{
	auto idef = createItemDefManager();
	vxtest::fuzz_stream_versioned(data, size, [&](std::istream &is, u16 proto) {
		idef->deSerialize(is, proto);
	});
	idef->get("");
	idef->get("anything");
	return 0;
}
