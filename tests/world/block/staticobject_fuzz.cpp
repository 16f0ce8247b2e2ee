// StaticObjectList::deSerialize on hostile bytes; what was read must write
// again.
#include "tests/support/fuzz.h"
#include "tests/support/fuzz_stream.h"
#include "world/block/staticobject.h"

VX_FUZZ_TARGET(static_object_list)
{
	return vxtest::fuzz_stream(data, size, [](std::istream &is) {
		StaticObjectList list;
		list.deSerialize(is);
		std::ostringstream os;
		list.serialize(os);
	});
}
