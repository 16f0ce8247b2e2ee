// A form-heavy frame in the program's real window (run under xvfb-run with
// LIBGL_ALWAYS_SOFTWARE=1, so Mesa's llvmpipe draws): each frame an SDL
// pointer move goes through the device's event loop and the program's
// event receiver to the form, and the GUI is drawn by the OpenGL 3 driver
// and swapped. 300 elements (100 buttons with tooltips, labels and
// fields), the pointer on a button so its tooltip shows. Beside it, the
// same frame drawing the same elements without the form's pass, and the
// empty frame (event loop, clear and swap only). Skipped without an X
// display.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <unordered_map>

#include "base/settings/settings.h"
#include "bench/support/form_bench_stage.h"
#include "client/game/input_handler.h"
#include "client/game/menu_manager.h"
#include "client/render/rendering_engine.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IVideoDriver.h"
#include "gui/fonts/font_engine.h"
#include "gui/formspec/formspec_menu.h"
#include "tests/client/render/x11_window_maker.h"
#include "tests/support/global_settings.h"

namespace
{
using namespace engine;

enum class Frame
{
	Form,
	ElementsOnly,
	Empty,
};

void runFrames(benchmark::State &state, Frame kind)
{
	if (!std::getenv("DISPLAY")) {
		state.SkipWithError("needs an X display: run under xvfb-run");
		return;
	}
	setenv("SDL_VIDEODRIVER", "x11", 1);
	vxtest::GlobalSettings settings;
	const std::string dir = "/usr/share/fonts/truetype/dejavu/";
	g_settings->set("font_path", dir + "DejaVuSans.ttf");
	g_settings->set("font_path_bold", dir + "DejaVuSans-Bold.ttf");
	g_settings->set("font_path_italic", dir + "DejaVuSans-Oblique.ttf");
	g_settings->set("font_path_bold_italic", dir + "DejaVuSans-BoldOblique.ttf");
	g_settings->set("font_size", "16");
	g_settings->set("gui_scaling", "1.0");
	g_settings->set("display_density_factor", "1");
	g_settings->set("tooltip_show_delay", "0");
	g_settings->set("vsync", "false");

	const u32 width = 1280, height = 1024;
	auto *rendering = new RenderingEngine(nullptr, vxtest::x11WindowMaker(width, height));
	auto *device = dynamic_cast<CEngineDeviceSDL *>(RenderingEngine::get_raw_device());
	if (!device) {
		delete rendering;
		state.SkipWithError("no SDL window");
		return;
	}
	MyEventReceiver receiver([] { return 0.0; });
	receiver.setDevice(device);
	device->setEventReceiver(&receiver);
	gui::IGUIEnvironment *env = device->getGUIEnvironment();
	g_fontengine = new FontEngine(env, [] { return 1.0f; });
	video::IVideoDriver *driver = device->getVideoDriver();

	GUIFormSpecMenu *menu = nullptr;
	if (kind != Frame::Empty) {
		menu = new GUIFormSpecMenu(env->getRootGUIElement(), -1, &g_menumgr, nullptr, env, nullptr, nullptr,
				new formbench::PlainSource(formbench::threeHundredElements()), new formbench::NoDest(), "", false);
		// Laid out for the window once, before the timing.
		for (int i = 0; i < 3; ++i) {
			device->run();
			driver->beginScene(video::ECBF_COLOR | video::ECBF_DEPTH, video::SColor(255, 0, 0, 0), 1.0f, 0,
				video::SExposedVideoData());
			env->drawAll();
			driver->endScene();
		}
		if (kind == Frame::ElementsOnly) {
			// The labels, which the form shows only while it draws, drawn
			// too: the same elements.
			menu->setVisible(false);
			for (gui::IGUIElement *child : menu->getChildren())
				child->setVisible(true);
		}
	}
	// The pointer rests on the first button, so its tooltip shows; each
	// frame moves it by a pixel, as a hand would.
	v2s32 over(10, 10);
	if (menu && !menu->getChildren().empty())
		over = menu->getChildren().front()->getAbsolutePosition().UpperLeftCorner + v2s32(4, 4);
	const Uint32 window = SDL_GetWindowID(device->getWindow());
	int frames = 0;
	for (auto _ : state) {
		SDL_Event motion{};
		motion.type = SDL_MOUSEMOTION;
		motion.motion.windowID = window;
		motion.motion.x = over.X + (frames & 1);
		motion.motion.y = over.Y;
		SDL_PushEvent(&motion);
		device->run();
		driver->beginScene(video::ECBF_COLOR | video::ECBF_DEPTH, video::SColor(255, 0, 0, 0), 1.0f, 0,
				video::SExposedVideoData());
		if (kind == Frame::ElementsOnly) {
			for (gui::IGUIElement *child : menu->getChildren())
				child->draw();
		} else {
			env->drawAll();
		}
		driver->endScene();
		++frames;
	}
	state.SetItemsProcessed(frames);

	if (menu) {
		if (g_menumgr.menuCount() != 0)
			menu->quitMenu();
		menu->drop();
	}
	device->setEventReceiver(nullptr);
	env->clear();
	delete g_fontengine;
	g_fontengine = nullptr;
	delete rendering;
}

void BM_SdlFrameForm300Elements(benchmark::State &state)
{
	runFrames(state, Frame::Form);
}
BENCHMARK(BM_SdlFrameForm300Elements)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same elements drawn without the form's pass: what the pass adds.
void BM_SdlFramePeerElementsOnly(benchmark::State &state)
{
	runFrames(state, Frame::ElementsOnly);
}
BENCHMARK(BM_SdlFramePeerElementsOnly)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The bare frame: event loop, clear and swap.
void BM_SdlFramePeerEmpty(benchmark::State &state)
{
	runFrames(state, Frame::Empty);
}
BENCHMARK(BM_SdlFramePeerEmpty)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
