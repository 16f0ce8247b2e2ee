// For tests of what the driver or its loaders make of a context they did
// not create themselves.
#pragma once

#include <SDL.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/video/sdl_manager.h"

namespace engine
{

// A window and a context made by SDL itself for the requested attributes,
// not by the device, and the manager the driver reaches them through;
// taken down in the opposite order, SDL's attributes and video reset.
struct BareSdlContext
{
	using GlAttributes = std::vector<std::pair<SDL_GLattr, int>>;

	SDL_Window *Window = nullptr;
	SDL_GLContext Context = nullptr;
	video::CSDLManager *Manager = nullptr;
	// Why Manager is null.
	std::string Error;

	BareSdlContext(const char *title, const GlAttributes &attributes)
	{
		if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
			Error = std::string("SDL video: ") + SDL_GetError();
			return;
		}
		for (const auto &[attribute, value] : attributes)
			SDL_GL_SetAttribute(attribute, value);
		Window = SDL_CreateWindow(title, 0, 0, 32, 32, SDL_WINDOW_OPENGL);
		Context = Window ? SDL_GL_CreateContext(Window) : nullptr;
		if (Context)
			Manager = new video::CSDLManager(Window);
		else
			Error = SDL_GetError();
	}
	~BareSdlContext()
	{
		if (Manager)
			Manager->drop();
		if (Context)
			SDL_GL_DeleteContext(Context);
		if (Window)
			SDL_DestroyWindow(Window);
		SDL_GL_ResetAttributes();
		SDL_Quit();
	}
	BareSdlContext(const BareSdlContext &) = delete;
	BareSdlContext &operator=(const BareSdlContext &) = delete;
};

} // namespace engine
