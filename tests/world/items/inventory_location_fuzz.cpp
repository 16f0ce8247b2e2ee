// InventoryLocation::deSerialize on hostile text; what was read writes.
#include "inventory_manager.h"
#include "support/fuzz.h"
#include "support/fuzz_stream.h"

VX_FUZZ_TARGET(inventory_location)
{
	return vxtest::fuzz_stream(data, size, [](std::istream &is) {
		InventoryLocation loc;
		loc.deSerialize(is);
		loc.dump();
	});
}
