#include "engine/video/sdl_manager.h"

#include <SDL.h>

#include "engine/os/logger.h"

namespace engine
{
namespace video
{

bool CSDLManager::initialize(const SEngineCreationParameters &params, const SExposedVideoData &data)
{
	Data = data;
	if (SDL_GL_SetSwapInterval(params.Vsync ? 1 : 0) != 0)
		os::Printer::log("Setting GL swap interval failed", ELL_INFORMATION);
	return true;
}

void *CSDLManager::getProcAddress(const std::string &procName)
{
	return SDL_GL_GetProcAddress(procName.c_str());
}

bool CSDLManager::swapBuffers()
{
	SDL_GL_SwapWindow(Window);
	return true;
}

} // namespace video
} // namespace engine
