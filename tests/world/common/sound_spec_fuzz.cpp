// SoundSpec::deSerializeSimple on hostile bytes.
#include "sound_spec.h"
#include "support/fuzz.h"
#include "support/fuzz_stream.h"

VX_FUZZ_TARGET(sound_spec)
{
	return vxtest::fuzz_stream(data, size, [](std::istream &is) {
		SoundSpec spec;
		spec.deSerializeSimple(is, 44);
	});
}
