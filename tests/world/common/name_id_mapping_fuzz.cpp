// NameIdMapping::deSerialize on hostile bytes (the mapping stored in every
// map block); what was read must write again.
#include "tests/support/fuzz.h"
#include "tests/support/fuzz_stream.h"
#include "world/common/name_id_mapping.h"

VX_FUZZ_TARGET(name_id_mapping)
{
	return vxtest::fuzz_stream(data, size, [](std::istream &is) {
		NameIdMapping m;
		m.deSerialize(is);
		std::ostringstream os;
		m.serialize(os);
	});
}
