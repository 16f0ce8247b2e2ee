// Received sound files: any bytes opened, checked and decoded from memory
// must give a sound or a refusal, never a crash, a hang or an allocation
// sized by a header field.
#include <memory>

#include "client/sound/sound_data.h"
#include "tests/client/sound/sound_test_support.h"
#include "tests/support/fuzz.h"

namespace
{

std::unique_ptr<vxtest::NullAudioContext> g_fuzz_audio;

} // namespace

VX_FUZZ_TARGET(ogg_decode)
{
	if (!g_fuzz_audio) {
		g_fuzz_audio = std::make_unique<vxtest::NullAudioContext>();
		vxtest::at_fuzz_replay_end([] { g_fuzz_audio.reset(); });
	}
	std::shared_ptr<sound::ISoundDataOpen> sound_data =
			sound::SoundDataUnopenBuffer(std::string((const char *)data, size)).open("fuzz");
	if (!sound_data)
		return 0;
	// The start, the middle and the last sample: a whole sound answers
	// from its one buffer, a stream decodes a piece for each.
	const u32 length = sound_data->getDecodeInfo().length_samples;
	for (u32 offset : {0u, length / 2, length - 1})
		sound_data->getOrLoadBufferAt(offset);
	return 0;
}
