// Received sound files: any bytes opened, checked and decoded from memory
// must give a sound or a refusal, never a crash, a hang or an allocation
// sized by a header field.
#include <memory>

#include "client/sound/sound_data.h"
#include "tests/client/sound/sound_test_support.h"
#include "tests/support/fuzz.h"
#include "tests/support/sanitizer_build.h"

namespace
{

std::unique_ptr<vxtest::NullAudioContext> g_fuzz_audio;

} // namespace

#if defined(VX_TEST_ASAN)
// libvorbisfile 1.3.7 (Debian 12) loses 8 bytes inside its own open when a
// chained file's later link is damaged (the corpus input
// chained_second_link_damaged): the failed open clears the handle itself
// and keeps no pointer to them, so no caller can free them; ov_fopen does
// the same. Only allocations made inside ov_open_callbacks are excused:
// the decoder's own source, buffer and handle still fail LeakSanitizer.
// The library has no frame pointers: the full stack, which names the
// open, needs the slow unwinder (about 4 % of this harness's speed).
extern "C" const char *__lsan_default_suppressions()
{
	return "leak:ov_open_callbacks\n";
}
extern "C" const char *__asan_default_options()
{
	return "fast_unwind_on_malloc=0";
}
#endif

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
