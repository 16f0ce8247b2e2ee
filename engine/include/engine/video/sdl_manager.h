// The context manager over an SDL window whose GL context the device made
// and keeps current.
#pragma once

#include "engine/video/IContextManager.h"

struct SDL_Window;

namespace engine
{
namespace video
{

class CSDLManager : public IContextManager
{
public:
	// The window is the device's; it must outlive the manager.
	explicit CSDLManager(SDL_Window *window) : Window(window) {}

	// Sets the swap interval (1 with Vsync, else 0). A refusal is logged
	// and otherwise ignored: true in every case.
	bool initialize(const SEngineCreationParameters &params, const SExposedVideoData &data) override;
	void terminate() override {}
	bool generateSurface() override { return true; }
	void destroySurface() override {}
	bool generateContext() override { return true; }
	void destroyContext() override {}
	const SExposedVideoData &getContext() const override { return Data; }
	bool activateContext(const SExposedVideoData &, bool) override { return true; }
	void *getProcAddress(const std::string &procName) override;
	bool swapBuffers() override;

private:
	SExposedVideoData Data;
	SDL_Window *Window;
};

} // namespace video
} // namespace engine
