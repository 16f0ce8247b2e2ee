// What the client asks of the device it creates: window, frame buffer,
// driver, logging. A plain record copied by value.
#pragma once

#include <string>

#include "engine/core/dimension2d.h"
#include "engine/core/vector2d.h"
#include "engine/log_level.h"
#include "engine/types.h"

namespace engine
{

class IEventReceiver;

enum E_DEVICE_TYPE : s32
{
	EIDT_SDL = 3,
	EIDT_BEST = 4,
};

namespace video
{
enum E_DRIVER_TYPE : s32
{
	EDT_NULL = 0,
	EDT_OPENGL = 1,
	EDT_OGLES2 = 2,
	EDT_WEBGL1 = 3,
	EDT_OPENGL3 = 4,
};
} // namespace video

struct SEngineCreationParameters
{
	E_DEVICE_TYPE DeviceType = EIDT_BEST;
	video::E_DRIVER_TYPE DriverType = video::EDT_OPENGL;
	core::dimension2d<u32> WindowSize{800, 600};
	core::vector2d<s32> WindowPosition{-1, -1};
	u8 Bits = 32;
	u8 ZBufferBits = 24;
	bool Fullscreen = false;
	bool WindowMaximized = false;
	// 1 makes the window resizable; 0 and 2 do not.
	u8 WindowResizable = 2;
	bool Stencilbuffer = true;
	bool Vsync = false;
	u8 AntiAlias = 0;
	bool WithAlphaChannel = false;
	bool Doublebuffer = true;
	bool Stereobuffer = false;
	IEventReceiver *EventReceiver = nullptr;
	void *WindowId = nullptr;
	ELOG_LEVEL LoggingLevel = ELL_INFORMATION;
	void *OpaqueData = nullptr;
	// File names are appended directly: ends with a separator.
	std::string ShaderPath = "SHADER_PATH_WAS_NOT_SET";
	bool DriverDebug = false;
};

} // namespace engine
