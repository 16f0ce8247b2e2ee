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

} // namespace vxtest
