// A small window with the OpenGL 3 driver under the test's X display
// (xvfb-run with llvmpipe): frames are cleared, drawn by the test and read
// back through the driver's own screenshot, then probed at named pixels or
// compared with a committed reference image by ImageMagick.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "engine/device/EngineDevice.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/engine/video/engine_shader_folder.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"

namespace vxtest
{

class GlFrame
{
public:
	// Fails the current test (and leaves device null) when no window opens.
	GlFrame(engine::u32 width, engine::u32 height)
	{
		using namespace engine;
		if (!std::getenv("DISPLAY")) {
			ADD_FAILURE() << "needs an X display: run under xvfb-run";
			return;
		}
		SEngineCreationParameters p;
		p.DriverType = video::EDT_OPENGL3;
		p.ShaderPath = engineShaderFolder();
		p.WindowSize.set(width, height);
		p.EventReceiver = &log;
		{
			// SDL reads the variable as its video starts.
			const ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
			device = createDeviceEx(p);
		}
		if (!device) {
			ADD_FAILURE() << "no OpenGL 3 window: " << log.joined();
			return;
		}
		driver = device->getVideoDriver();
	}
	// Frames of a window made elsewhere (the program's rendering engine);
	// the device is held for the frame's life.
	explicit GlFrame(engine::EngineDevice *existing) : device(existing)
	{
		if (!device) {
			ADD_FAILURE() << "no window to draw in";
			return;
		}
		device->grab();
		driver = device->getVideoDriver();
		// The shared logger stays with the window's own receiver: this
		// frame's collector must not be left as its receiver when the
		// frame goes before the window.
		if (engine::os::Printer::Logger)
			engine::os::Printer::Logger->setReceiver(device->getEventReceiver());
	}
	~GlFrame()
	{
		if (image)
			image->drop();
		if (device)
			device->drop();
	}
	GlFrame(const GlFrame &) = delete;
	GlFrame &operator=(const GlFrame &) = delete;

	void begin(engine::video::SColor clear)
	{
		driver->beginScene(engine::video::ECBF_ALL, clear, 1.f, 0, engine::video::SExposedVideoData());
	}
	// Reads back what was drawn since begin and ends the frame.
	engine::video::IImage *shoot()
	{
		if (image)
			image->drop();
		image = driver->createScreenShot();
		driver->endScene();
		return image;
	}
	engine::video::SColor at(engine::u32 x, engine::u32 y) const { return image->getPixel(x, y); }

	// Empty when the pixel is within tolerance of the colour in every
	// channel, else what was found.
	std::string probe(engine::u32 x, engine::u32 y, engine::video::SColor expected, int tolerance = 2) const
	{
		const engine::video::SColor got = at(x, y);
		if (std::abs(int(got.getRed()) - int(expected.getRed())) <= tolerance &&
				std::abs(int(got.getGreen()) - int(expected.getGreen())) <= tolerance &&
				std::abs(int(got.getBlue()) - int(expected.getBlue())) <= tolerance)
			return "";
		return "at " + std::to_string(x) + "," + std::to_string(y) + ": got " + colourText(got) + ", expected " +
				colourText(expected);
	}
	static std::string colourText(engine::video::SColor c)
	{
		return "(" + std::to_string(c.getRed()) + "," + std::to_string(c.getGreen()) + "," +
				std::to_string(c.getBlue()) + ")";
	}

	// The last shot against reference (a path below the source folder):
	// empty when no pixel differs by more than fuzz, else the count, with
	// the shot and a per-pixel difference image kept in the test's temporary
	// folder. VX_WRITE_REFERENCE_IMAGES=1 writes the reference instead.
	std::string compareWithReference(const std::string &reference, const char *fuzz = "1%")
	{
		const std::string stem = ::testing::TempDir() + "/" + baseName(reference) + "_" + std::to_string(getpid());
		const std::string actual = stem + ".png";
		if (!driver->writeImageToFile(image, actual.c_str()))
			return "could not write " + actual;
		const std::string full = source_dir() + "/" + reference;
		if (std::getenv("VX_WRITE_REFERENCE_IMAGES")) {
			run_process("cp", {actual, full});
			std::remove(actual.c_str());
			return "";
		}
		const std::string diff = stem + "_diff.png";
		const ProcessResult compared = run_process("compare", {"-metric", "AE", "-fuzz", fuzz, actual, full, diff});
		// compare prints the count on standard error.
		const std::string count = compared.err.substr(0, compared.err.find_first_of(" \n"));
		if (count == "0") {
			std::remove(actual.c_str());
			std::remove(diff.c_str());
			return "";
		}
		return count + " pixels differ from " + reference + ": shot " + actual + ", difference " + diff + " " +
				compared.err;
	}
	static bool haveCompare() { return std::system("command -v compare >/dev/null 2>&1") == 0; }

	engine::EngineLogLines log;
	engine::EngineDevice *device = nullptr;
	engine::video::IVideoDriver *driver = nullptr;
	engine::video::IImage *image = nullptr;

private:
	static std::string baseName(const std::string &path)
	{
		std::string name = path.substr(path.find_last_of('/') + 1);
		return name.substr(0, name.find('.'));
	}
};

} // namespace vxtest
