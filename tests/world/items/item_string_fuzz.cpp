// ItemStack::deSerialize on hostile item strings, with and without item
// definitions; what was read must write and read again without crashing.
#include "tests/support/fuzz.h"
#include "tests/support/fuzz_stream.h"
#include "tests/support/test_items.h"
#include "world/items/inventory.h"

VX_FUZZ_TARGET(item_string)
{
	static const auto idef = vxtest::test_items();
	return vxtest::fuzz_stream(data, size, [](std::istream &is) {
		const bool with_idef = is.peek() % 2 == 0;
		ItemStack stack;
		stack.deSerialize(is, with_idef ? idef.get() : nullptr);
		ItemStack again;
		again.deSerialize(stack.getItemString(), with_idef ? idef.get() : nullptr);
		again.getItemString(false);
	});
}
