#include "world/common/sound_spec.h"

#include <istream>
#include <ostream>

#include "base/encoding/serialize.h"

void SoundSpec::serializeSimple(std::ostream &os, u16 protocol_version) const
{
	os << serializeString16(name);
	// Gain before pitch before fade: the order of the wire, not of the record.
	writeF32(os, gain);
	writeF32(os, pitch);
	writeF32(os, fade);
}

void SoundSpec::deSerializeSimple(std::istream &is, u16 protocol_version)
{
	name = deSerializeString16(is);
	gain = readF32(is);
	pitch = readF32(is);
	fade = readF32(is);
}
