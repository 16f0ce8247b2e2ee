// For display tests of the program's GUI: the rendering engine's device made
// as a plain window of a fixed size on the X display (neither full screen
// nor maximised) with the OpenGL 3 driver (or the one given), whatever the
// settings say.
#pragma once

#include "client/render/rendering_engine.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "tests/engine/video/engine_shader_folder.h"

namespace vxtest
{

// Null when no window opens.
inline RenderingEngine::DeviceMaker x11WindowMaker(u32 width, u32 height,
		video::E_DRIVER_TYPE driver = video::EDT_OPENGL3)
{
	return [width, height, driver](const SEngineCreationParameters &params) -> EngineDevice * {
		SEngineCreationParameters p = params;
		p.DriverType = driver;
		p.ShaderPath = engineShaderFolder();
		p.WindowSize.set(width, height);
		p.Fullscreen = false;
		p.WindowMaximized = false;
		auto *device = new CEngineDeviceSDL(p);
		if (!device->getWindow()) {
			device->drop();
			return nullptr;
		}
		return device;
	};
}

} // namespace vxtest
