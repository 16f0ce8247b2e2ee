// Inventory::deSerialize on hostile text: lists named, kept, resized and
// deleted in any order; list sizes must stay under the cap.
#include "tests/support/fuzz.h"
#include "tests/support/fuzz_stream.h"
#include "tests/support/test_items.h"
#include "world/items/inventory.h"

VX_FUZZ_TARGET(inventory_text)
{
	static const auto idef = vxtest::test_items();
	return vxtest::fuzz_stream(data, size, [](std::istream &is) {
		Inventory inv(idef.get());
		inv.addList("main", 4);
		inv.addList("craft", 9);
		try {
			inv.deSerialize(is);
		} catch (const SerializationError &) {
		}
		// Whatever was read writes again.
		std::ostringstream os;
		inv.serialize(os);
	});
}
