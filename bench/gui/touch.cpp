// Touch controls: a camera drag's move event, and the rebuild of every
// element after a resize, over the null driver; the layout editor's frame
// with every button on screen.
#include <cstdlib>
#include <sstream>

#include <benchmark/benchmark.h>

#include "base/settings/settings.h"
#include "client/game/input_handler.h"
#include "client/mesh/mesh_sources.h"
#include "engine/SEngineCreationParameters.h"
#include "engine/device/EngineDevice.h"
#include "engine/event.h"
#include "client/game/menu_manager.h"
#include "client/render/rendering_engine.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/IVideoDriver.h"
#include "gui/touch/gui_touchscreen_layout.h"
#include "gui/touch/touch_controls.h"
#include "mapgen/defaultsettings.h"

namespace
{
class NullReceiver : public IEventReceiver
{
public:
	bool OnEvent(const SEvent &) override { return true; }
};

class NoTextures : public ISimpleTextureSource
{
public:
	video::ITexture *getTexture(const std::string &, u32 *id) override
	{
		if (id)
			*id = 0;
		return nullptr;
	}
};

struct Rig
{
	Rig()
	{
		setenv("SDL_VIDEODRIVER", "dummy", 1);
		if (!g_settings) {
			set_default_settings();
			Settings::createLayer(SL_GLOBAL);
		}
		SEngineCreationParameters p;
		p.DriverType = video::EDT_NULL;
		p.WindowSize = core::dimension2d<u32>(1920, 1080);
		p.EventReceiver = &receiver;
		device = createDeviceEx(p);
	}
	~Rig() { device->drop(); }
	NullReceiver receiver;
	NoTextures textures;
	EngineDevice *device;
};

SEvent touch(ETOUCH_INPUT_EVENT kind, u64 id, s32 x, s32 y)
{
	SEvent e(EET_TOUCH_INPUT_EVENT);
	e.TouchInput.EventKind = kind;
	e.TouchInput.ID = id;
	e.TouchInput.X = x;
	e.TouchInput.Y = y;
	return e;
}

void BM_TranslateMove(benchmark::State &state)
{
	Rig rig;
	TouchControls controls(rig.device, &rig.textures, [] { return u64(0); });
	controls.translateEvent(touch(ETIE_PRESSED_DOWN, 1, 1000, 500));
	s32 x = 1000;
	for (auto _ : state) {
		x = x == 1000 ? 1001 : 1000;
		controls.translateEvent(touch(ETIE_MOVED, 1, x, 500));
	}
	benchmark::DoNotOptimize(controls.m_camera_yaw_change);
}
BENCHMARK(BM_TranslateMove);

// The floor beside it: the game's receiver taking one mouse move.
void BM_ReceiverMouseMove(benchmark::State &state)
{
	Rig rig;
	MyEventReceiver receiver([] { return 0.0; });
	SEvent e(EET_MOUSE_INPUT_EVENT);
	e.MouseInput.EventKind = EMIE_MOUSE_MOVED;
	e.MouseInput.RelX = 1;
	for (auto _ : state)
		benchmark::DoNotOptimize(receiver.OnEvent(e));
}
BENCHMARK(BM_ReceiverMouseMove);

void BM_ApplyLayout(benchmark::State &state)
{
	Rig rig;
	TouchControls controls(rig.device, &rig.textures, [] { return u64(0); });
	const ButtonLayout layout = controls.layout();
	for (auto _ : state)
		controls.applyLayout(layout);
}
BENCHMARK(BM_ApplyLayout)->Unit(benchmark::kMicrosecond);

// One frame of the layout editor with all 19 buttons placed (dig and place
// too): the images settled, the commands and help drawn.
void BM_LayoutEditorFrame(benchmark::State &state)
{
	setenv("SDL_VIDEODRIVER", "dummy", 1);
	if (!g_settings) {
		set_default_settings();
		Settings::createLayer(SL_GLOBAL);
	}
	g_settings->set("touch_interaction_style", "buttons_crosshair");
	RenderingEngine rendering(nullptr, [](const SEngineCreationParameters &params) {
		SEngineCreationParameters p = params;
		p.DriverType = video::EDT_NULL;
		p.WindowSize = core::dimension2d<u32>(1920, 1080);
		return createDeviceEx(p);
	});
	gui::IGUIEnvironment *env = RenderingEngine::get_raw_device()->getGUIEnvironment();
	NoTextures textures;
	ButtonLayout all = ButtonLayout::loadDefault();
	layout_button_grid({1920, 1080}, &textures, all.getMissingButtons(),
			[&](touch_gui_button_id id, core::vector2d<s32> pos, core::rect<s32>) {
				all.layout[id].setPos(pos, {1920, 1080}, ButtonLayout::getButtonSize({1920, 1080}));
			});
	std::ostringstream os;
	all.serializeJson(os);
	g_settings->set("touch_layout", os.str());
	MainMenuManager menus;
	auto *editor = new GUITouchscreenLayout(env, env->getRootGUIElement(), -1, &menus, &textures);
	env->drawAll();
	for (auto _ : state)
		env->drawAll();
	state.counters["buttons"] = double(editor->layout().layout.size());
	editor->quitMenu();
	editor->drop();
}
BENCHMARK(BM_LayoutEditorFrame)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
