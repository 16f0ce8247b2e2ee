// Preloaded into a test's child process (LD_PRELOAD): writes the name of
// every device and context call to the file named by VX_AL_CALL_LOG, one
// line each, in order, and counts the source calls of a stream step for
// the benchmarks. Every call is passed on to the real library.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

#include <AL/al.h>
#include <AL/alc.h>

namespace
{

std::atomic<unsigned long> g_recorded_al_calls{0};

void record_call(const char *line)
{
	const char *path = std::getenv("VX_AL_CALL_LOG");
	if (!path)
		return;
	if (FILE *f = std::fopen(path, "a")) {
		std::fprintf(f, "%s\n", line);
		std::fclose(f);
	}
}

template <typename F>
F next_symbol(const char *name)
{
	return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

unsigned long vx_recorded_al_calls()
{
	return g_recorded_al_calls.load();
}

ALCdevice *alcOpenDevice(const ALCchar *name)
{
	record_call("alcOpenDevice");
	return next_symbol<ALCdevice *(*)(const ALCchar *)>("alcOpenDevice")(name);
}

ALCboolean alcCloseDevice(ALCdevice *device)
{
	record_call("alcCloseDevice");
	return next_symbol<ALCboolean (*)(ALCdevice *)>("alcCloseDevice")(device);
}

ALCcontext *alcCreateContext(ALCdevice *device, const ALCint *attrs)
{
	record_call("alcCreateContext");
	return next_symbol<ALCcontext *(*)(ALCdevice *, const ALCint *)>("alcCreateContext")(device, attrs);
}

ALCboolean alcMakeContextCurrent(ALCcontext *context)
{
	record_call(context ? "alcMakeContextCurrent(context)" : "alcMakeContextCurrent(null)");
	return next_symbol<ALCboolean (*)(ALCcontext *)>("alcMakeContextCurrent")(context);
}

void alcDestroyContext(ALCcontext *context)
{
	record_call("alcDestroyContext");
	next_symbol<void (*)(ALCcontext *)>("alcDestroyContext")(context);
}

void alGetSourcei(ALuint source, ALenum param, ALint *value)
{
	++g_recorded_al_calls;
	next_symbol<void (*)(ALuint, ALenum, ALint *)>("alGetSourcei")(source, param, value);
}

void alGetSourcef(ALuint source, ALenum param, ALfloat *value)
{
	++g_recorded_al_calls;
	next_symbol<void (*)(ALuint, ALenum, ALfloat *)>("alGetSourcef")(source, param, value);
}

void alSourceQueueBuffers(ALuint source, ALsizei n, const ALuint *buffers)
{
	++g_recorded_al_calls;
	next_symbol<void (*)(ALuint, ALsizei, const ALuint *)>("alSourceQueueBuffers")(source, n, buffers);
}

void alSourceUnqueueBuffers(ALuint source, ALsizei n, ALuint *buffers)
{
	++g_recorded_al_calls;
	next_symbol<void (*)(ALuint, ALsizei, ALuint *)>("alSourceUnqueueBuffers")(source, n, buffers);
}

void alSourcePlay(ALuint source)
{
	++g_recorded_al_calls;
	next_symbol<void (*)(ALuint)>("alSourcePlay")(source);
}

} // extern "C"
