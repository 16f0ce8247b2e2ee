// Display tests drive their real SDL window from outside, as a user would:
// xdotool against the window's X id. Files including this are compiled
// outside the unity build (the X headers define names like `None`).
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace vxtest
{

// The X id of an SDL window as xdotool takes it; empty (and a test failure
// naming SDL's error) when SDL cannot say.
inline std::string x11WindowId(SDL_Window *window)
{
	SDL_SysWMinfo info;
	SDL_VERSION(&info.version);
	if (!SDL_GetWindowWMInfo(window, &info)) {
		ADD_FAILURE() << "no X window id: " << SDL_GetError();
		return "";
	}
	return std::to_string(info.info.x11.window);
}

// A failed xdotool run fails the test; its standard output is returned.
inline std::string xdotool(const std::vector<std::string> &args)
{
	const ProcessResult r = run_process("/usr/bin/xdotool", args);
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	return r.out;
}

// Gives the window the input focus, as a user's desktop would, and pumps
// its device (`pump(condition)`, false when the condition never held) until
// the device has seen the focus arrive and will take a click. SDL passes on
// no click that it reads within 10 ms of reading that its window gained the
// focus (the click a user focuses a window with), and xdotool can send one
// 3 ms after being started: a test's first click was then lost now and then.
template <typename Pump>
bool focus_window(const std::string &window_id, SDL_Window *window, Pump &&pump)
{
	xdotool({"windowfocus", "--sync", window_id});
	if (!pump([window] { return (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0; }))
		return false;
	const Uint32 focus_seen = SDL_GetTicks();
	return pump([focus_seen] { return SDL_GetTicks() - focus_seen > 10; });
}

} // namespace vxtest
