// NodeTimerList::deSerialize on hostile bytes for every map format that
// stores timers; what was read must step and write again.
//
// Input: a byte choosing the format (24 to 29), then the list.
#include "tests/support/fuzz.h"
#include "tests/support/fuzz_stream.h"
#include "world/block/nodetimer.h"

VX_FUZZ_TARGET(node_timer_list)
{
	if (size == 0)
		return 0;
	const u8 version = 24 + data[0] % 6;
	return vxtest::fuzz_stream(data + 1, size - 1, [&](std::istream &is) {
		NodeTimerList timers;
		timers.deSerialize(is, version);
		timers.step(1.0f);
		std::ostringstream os;
		timers.serialize(os, version);
	});
}
