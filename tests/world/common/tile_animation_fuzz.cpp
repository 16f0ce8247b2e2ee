// Tile animations from hostile bytes, then every frame computation on a
// texture size and frame taken from the input: no division by zero, no
// overflow trap.
#include <cstring>

#include "base/encoding/serialize.h"
#include "tests/support/fuzz.h"
#include "tests/support/fuzz_stream.h"
#include "world/common/tileanimation.h"

VX_FUZZ_TARGET(tile_animation)
{
	return vxtest::fuzz_stream_versioned(data, size, [](std::istream &is, u16 proto) {
		TileAnimationParams anim;
		anim.deSerialize(is, proto);
		const u32 w = readU16(is), h = readU16(is);
		const int frame = readS32(is);
		int count, length;
		v2u32 frame_size;
		anim.determineParams(v2u32(w, h), &count, &length, &frame_size);
		std::ostringstream os;
		anim.getTextureModifer(os, v2u32(w, h), frame);
		anim.getTextureCoords(v2u32(w, h), frame);
		std::string name = "a^b:c\\";
		anim.extractFirstFrame(name);
	});
}
