// SoundSpec::deSerializeSimple on hostile bytes.
#include "tests/support/fuzz.h"
#include "tests/support/fuzz_stream.h"
#include "world/common/sound_spec.h"

VX_FUZZ_TARGET(sound_spec)
{
	return vxtest::fuzz_stream(data, size, [](std::istream &is) {
		SoundSpec spec;
		spec.deSerializeSimple(is, 44);
	});
}
