// The device most display tests open: the OpenGL 3 driver with this
// checkout's engine shaders in a small window, the engine's log going to
// the receiver.
#pragma once

#include "engine/SEngineCreationParameters.h"
#include "tests/engine/video/engine_shader_folder.h"

namespace engine
{

inline SEngineCreationParameters gl3DeviceParameters(IEventReceiver *receiver, bool driverDebug = false)
{
	SEngineCreationParameters p;
	p.DriverType = video::EDT_OPENGL3;
	p.ShaderPath = engineShaderFolder();
	p.WindowSize.set(64, 48);
	p.EventReceiver = receiver;
	p.DriverDebug = driverDebug;
	return p;
}

} // namespace engine
