// A rendering engine over a recording driver of a chosen kind, with the
// program's default settings; what most shader tests start from.
#pragma once

#include <memory>

#include "client/render/rendering_engine.h"
#include "tests/client/render/render_doubles.h"
#include "tests/support/global_settings.h"

namespace vxtest
{

class EngineOverRecordingDriver
{
public:
	explicit EngineOverRecordingDriver(engine::video::E_DRIVER_TYPE type, engine::u32 gl_major = 3)
	{
		driver = new RecordingDriver(type, gl_major);
		engine = std::make_unique<RenderingEngine>(nullptr,
				[this](const engine::SEngineCreationParameters &params) {
					device = new WindowlessRenderDevice(params, driver);
					return device;
				});
	}

	// Owned by the device, which the engine owns.
	RecordingDriver *driver = nullptr;
	WindowlessRenderDevice *device = nullptr;
	std::unique_ptr<RenderingEngine> engine;
};

} // namespace vxtest
