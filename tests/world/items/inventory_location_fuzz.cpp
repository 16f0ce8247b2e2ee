// InventoryLocation::deSerialize on hostile text; what was read writes.
#include "tests/support/fuzz.h"
#include "tests/support/fuzz_stream.h"
#include "world/items/inventory_manager.h"

VX_FUZZ_TARGET(inventory_location)
{
	return vxtest::fuzz_stream(data, size, [](std::istream &is) {
		InventoryLocation loc;
		loc.deSerialize(is);
		loc.dump();
	});
}
