// What the form window display tests stand on: the program's real window
// under Xvfb drawn by the OpenGL 3 driver on llvmpipe with the DejaVu
// fonts, a texture source without textures, a destination that keeps
// nothing, frames read back with the driver's screenshot, and the
// comparison of a shot with a committed image by compare_png.py (2 per
// channel, at most 0.5 % of the pixels). To write the references again,
// run update_references.sh in this folder.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "base/settings/settings.h"
#include "client/game/launch_records.h"
#include "client/game/menu_manager.h"
#include "client/mesh/mesh_sources.h"
#include "client/render/rendering_engine.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "gui/fonts/font_engine.h"
#include "engine/gui/IGUIEditBox.h"
#include "gui/formspec/formspec_menu.h"
#include "tests/client/render/x11_window_maker.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait.h"

namespace formdisplay
{
using namespace engine;

class FixedSource : public IFormSource
{
public:
	explicit FixedSource(std::string form) : form(std::move(form)) {}
	const std::string &getForm() const override { return form; }
	std::string form;
};

class NoDest : public TextDest
{
public:
	void gotText(const std::unordered_map<std::string, std::string> &) override {}
};

class PlainTextures : public ISimpleTextureSource
{
public:
	video::ITexture *getTexture(const std::string &, u32 *id = nullptr) override
	{
		if (id)
			*id = 0;
		return nullptr;
	}
};

class FormDisplayFixture : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "x11"};
	FormDisplayFixture(u32 width = 1280, u32 height = 720) : m_width(width), m_height(height) {}

	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		const std::string dir = "/usr/share/fonts/truetype/dejavu/";
		g_settings->set("font_path", dir + "DejaVuSans.ttf");
		g_settings->set("font_path_bold", dir + "DejaVuSans-Bold.ttf");
		g_settings->set("font_path_italic", dir + "DejaVuSans-Oblique.ttf");
		g_settings->set("font_path_bold_italic", dir + "DejaVuSans-BoldOblique.ttf");
		g_settings->set("font_size", "16");
		g_settings->set("gui_scaling", "1.0");
		g_settings->set("display_density_factor", "1");
		rendering = new RenderingEngine(nullptr, vxtest::x11WindowMaker(m_width, m_height, m_driver));
		device = dynamic_cast<CEngineDeviceSDL *>(RenderingEngine::get_raw_device());
		ASSERT_NE(device, nullptr);
		device->setResizable(true);
		env = device->getGUIEnvironment();
		g_fontengine = new FontEngine(env, [] { return 1.0f; });
	}
	void TearDown() override
	{
		if (menu) {
			menu->remove();
			menu->drop();
		}
		if (env)
			env->clear();
		delete g_fontengine;
		g_fontengine = nullptr;
		delete rendering;
	}

	// Runs the device until the driver sees that screen size.
	bool waitForScreen(u32 width, u32 height)
	{
		return vxtest::wait_until([&] {
			device->run();
			const core::dimension2d<u32> s = device->getVideoDriver()->getScreenSize();
			return s.Width == width && s.Height == height;
		});
	}

	// One frame of the whole GUI, read back when shot is set (without the
	// focus, whose blinking text cursor would make the shot depend on the
	// time).
	video::IImage *frame(bool shot)
	{
		if (shot && env->getFocus())
			env->removeFocus(env->getFocus());
		video::IVideoDriver *driver = device->getVideoDriver();
		driver->beginScene(video::ECBF_COLOR | video::ECBF_DEPTH, video::SColor(255, 0, 0, 0), 1.0f, 0,
				video::SExposedVideoData());
		env->drawAll();
		video::IImage *image = shot ? driver->createScreenShot() : nullptr;
		driver->endScene();
		return image;
	}

	// Empty when the shot matches the committed reference.
	std::string compare(video::IImage *shot, const std::string &name)
	{
		const std::string actual = ::testing::TempDir() + "/" + name + "_" + std::to_string(getpid()) + ".png";
		if (!device->getVideoDriver()->writeImageToFile(shot, actual.c_str()))
			return "could not write " + actual;
		const std::string folder = std::string(VX_SOURCE_DIR) + "/tests/gui/formspec/display/";
		const std::string reference = folder + "references/" + name + ".png";
		if (std::getenv("VX_WRITE_REFERENCE_IMAGES"))
			vxtest::run_process("cp", {actual, reference});
		const vxtest::ProcessResult r =
				vxtest::run_process(vxtest::python3_path(), {folder + "compare_png.py", actual, reference, "2", "0.005"});
		if (r.exited && r.exit_status == 0) {
			std::remove(actual.c_str());
			return "";
		}
		return "differs from " + reference + " (" + r.out + r.err + "): shot kept at " + actual;
	}

	// A frame read back and compared; empty on a match.
	// The focused field's cursor stays lit, so a shot does not depend on
	// the moment it is taken.
	static void steadyCursors(gui::IGUIElement *e)
	{
		if (e->getType() == gui::EGUIET_EDIT_BOX)
			static_cast<gui::IGUIEditBox *>(e)->setCursorBlinkTime(0);
		for (gui::IGUIElement *child : e->getChildren())
			steadyCursors(child);
	}
	std::string shotMatches(const std::string &name)
	{
		if (menu)
			steadyCursors(menu);
		video::IImage *shot = frame(true);
		if (!shot)
			return "no screenshot";
		const std::string result = compare(shot, name);
		shot->drop();
		return result;
	}

	vxtest::GlobalSettings settings;
	RenderingEngine *rendering = nullptr;
	CEngineDeviceSDL *device = nullptr;
	gui::IGUIEnvironment *env = nullptr;
	MainMenuManager menus;
	PlainTextures tsrc;
	GUIFormSpecMenu *menu = nullptr;

	// The driver of the window; derived fixtures may choose another before
	// SetUp.
	video::E_DRIVER_TYPE m_driver = video::EDT_OPENGL3;

private:
	u32 m_width;
	u32 m_height;
};

} // namespace formdisplay
