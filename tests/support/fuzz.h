// Fuzz harnesses: a *_fuzz.cpp file defines one target with
//
//   VX_FUZZ_TARGET(settings_text) { ...use data, size...; return 0; }
//
// The normal test run replays the committed corpus tests/data/fuzz/<name>/
// through it (a crash or an escaping exception fails the test). Built with
// -DVX_FUZZ=ON under clang, each harness also becomes a libFuzzer program.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxtest
{

typedef int (*FuzzFunction)(const uint8_t *data, size_t size);

struct FuzzRegistration
{
	FuzzRegistration(const char *name, FuzzFunction fn);
};

// A harness that keeps one fixture for the whole process (as a fuzzer run
// wants) hands over how to drop it: the corpus replay calls this when the
// harness's corpus is done (later fixtures first), so the harnesses and
// tests after it in one test process start without the fixture's global
// settings or server.
void at_fuzz_replay_end(void (*drop)());

} // namespace vxtest

#if defined(VX_FUZZ_MAIN)
#define VX_FUZZ_ENTRY(name)                                                     \
	extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) \
	{                                                                       \
		return vx_fuzz_##name(data, size);                              \
	}
#else
#define VX_FUZZ_ENTRY(name)
#endif

#define VX_FUZZ_TARGET(name)                                                 \
	static int vx_fuzz_##name(const uint8_t *data, size_t size);         \
	static vxtest::FuzzRegistration vx_fuzz_reg_##name(#name, vx_fuzz_##name); \
	VX_FUZZ_ENTRY(name)                                                  \
	static int vx_fuzz_##name(const uint8_t *data, size_t size)
