// Counts the calls a test program makes to a few SDL functions, each then
// passed on to SDL itself: the program's own definitions take the place
// of SDL's exported ones (the dynamic linker looks in the program first),
// and find the real ones behind them with RTLD_NEXT. SDL's calls to itself
// do not come through here, so the counts are the engine's calls alone.
//
// Defines the functions: include it from exactly one source of a test
// program.
#pragma once

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>

namespace vxtest
{

struct SDLCallCounts
{
	std::atomic<int> init{0};
	std::atomic<int> quit{0};
	std::atomic<int> set_hint{0};
	std::atomic<int> set_relative_mouse_mode{0};
};

inline SDLCallCounts g_sdl_calls;

template <typename Function>
Function realSDLFunction(const char *name)
{
	return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace vxtest

extern "C" {

int SDL_Init(Uint32 flags)
{
	static const auto real = vxtest::realSDLFunction<int (*)(Uint32)>("SDL_Init");
	++vxtest::g_sdl_calls.init;
	return real(flags);
}

void SDL_Quit(void)
{
	static const auto real = vxtest::realSDLFunction<void (*)(void)>("SDL_Quit");
	++vxtest::g_sdl_calls.quit;
	real();
}

SDL_bool SDL_SetHint(const char *name, const char *value)
{
	static const auto real = vxtest::realSDLFunction<SDL_bool (*)(const char *, const char *)>("SDL_SetHint");
	++vxtest::g_sdl_calls.set_hint;
	return real(name, value);
}

int SDL_SetRelativeMouseMode(SDL_bool enabled)
{
	static const auto real = vxtest::realSDLFunction<int (*)(SDL_bool)>("SDL_SetRelativeMouseMode");
	++vxtest::g_sdl_calls.set_relative_mouse_mode;
	return real(enabled);
}

} // extern "C"
