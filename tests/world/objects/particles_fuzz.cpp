// Particle parameters from hostile bytes for every protocol version, then
// the draws and tweens a client computes from them: no trap, no endless
// loop, whatever the floats hold.
#include <sstream>

#include "tests/support/fuzz.h"
#include "tests/support/fuzz_stream.h"
#include "world/objects/particles.h"

VX_FUZZ_TARGET(particle_parameters)
{
	return vxtest::fuzz_stream_versioned(data, size, [](std::istream &is, u16 proto) {
		ParticleParameters p;
		p.deSerialize(is, proto);
		for (f32 fraction : {0.0f, 0.3f, 0.5f, 1.0f, 2.0f}) {
			p.texture.alpha.blend(fraction);
			p.texture.scale.blend(fraction);
		}
		p.bounce.pickWithin();
		p.jitter.pickWithin();
		std::ostringstream os(std::ios::binary);
		p.serialize(os, proto);

		// A spawner's ranged tweens follow the parameters in the message.
		ParticleParamTypes::v3fRangeTween pos;
		pos.deSerialize(is);
		pos.blend(0.7f).pickWithin();
	});
}
