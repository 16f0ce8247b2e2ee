// StaticObjectList::deSerialize on hostile bytes; what was read must write
// again.
#include "staticobject.h"
#include "support/fuzz.h"
#include "support/fuzz_stream.h"

VX_FUZZ_TARGET(static_object_list)
{
	return vxtest::fuzz_stream(data, size, [](std::istream &is) {
		StaticObjectList list;
		list.deSerialize(is);
		std::ostringstream os;
		list.serialize(os);
	});
}
