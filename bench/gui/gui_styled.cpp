// The styled elements' hot paths: building the effective style of a state
// (beside a plain copy of one style, the least any state change costs),
// restyling a button on a state change, drawing 200 styled buttons a frame
// on the recording driver and on llvmpipe, and a modal menu's look at every
// mouse move (beside the GUI environment's own dispatch of the same move).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "client/game/menu_manager.h"
#include "engine/device/EngineDevice.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IVideoDriver.h"
#include "gui/widgets/gui_button.h"
#include "gui/widgets/modal_menu.h"
#include "tests/gui/fonts/font_test_driver.h"
#include "tests/support/global_settings.h"

namespace
{

using namespace engine;

StyleSpec::StateStyles benchStateStyles()
{
	StyleSpec::StateStyles styles;
	styles[0].set(StyleSpec::BGCOLOR, "#306090");
	styles[0].set(StyleSpec::TEXTCOLOR, "white");
	styles[0].set(StyleSpec::PADDING, "4");
	styles[0].set(StyleSpec::BORDER, "true");
	styles[StyleSpec::STATE_HOVERED].set(StyleSpec::BGCOLOR, "#4070A0");
	styles[StyleSpec::STATE_PRESSED].set(StyleSpec::CONTENT_OFFSET, "1,1");
	styles[StyleSpec::STATE_FOCUSED].set(StyleSpec::TEXTCOLOR, "yellow");
	return styles;
}

void BM_StylePropagation(benchmark::State &state)
{
	const StyleSpec::StateStyles styles = benchStateStyles();
	u8 s = 0;
	for (auto _ : state) {
		StyleSpec effective = StyleSpec::getStyleFromStatePropagation(styles, StyleSpec::State(s));
		benchmark::DoNotOptimize(effective);
		s = (s + 1) & 7;
	}
}
BENCHMARK(BM_StylePropagation);

void BM_StyleCopyPeer(benchmark::State &state)
{
	const StyleSpec::StateStyles styles = benchStateStyles();
	u8 s = 0;
	for (auto _ : state) {
		StyleSpec copy = styles[s];
		benchmark::DoNotOptimize(copy);
		s = (s + 1) & 7;
	}
}
BENCHMARK(BM_StyleCopyPeer);

// One set of global settings for the whole run: the llvmpipe device below
// lives until the process ends, and two sets cannot exist at once.
bool useStyledProcessSettings()
{
	static vxtest::GlobalSettings settings;
	return true;
}

// A GUI environment over the recording driver with 200 styled buttons in a
// 20 x 10 grid.
struct RecordingButtons
{
	bool settings_ready = useStyledProcessSettings();
	fonttest::FontTestDriver *driver = new fonttest::FontTestDriver();
	gui::IGUIEnvironment *env = gui::createGUIEnvironment(nullptr, driver, nullptr);
	std::vector<GUIButton *> buttons;

	RecordingButtons()
	{
		const StyleSpec::StateStyles styles = benchStateStyles();
		for (s32 i = 0; i < 200; ++i) {
			const s32 x = (i % 20) * 32, y = (i / 20) * 48;
			GUIButton *b = GUIButton::addButton(env, core::rect<s32>(x, y, x + 30, y + 40), nullptr, nullptr, i,
					L"Go");
			b->setStyles(styles);
			buttons.push_back(b);
		}
	}
	~RecordingButtons()
	{
		env->drop();
		driver->drop();
	}
};

void BM_ButtonRestyleOnPress(benchmark::State &state)
{
	RecordingButtons scene;
	GUIButton *button = scene.buttons[0];
	bool pressed = false;
	for (auto _ : state) {
		pressed = !pressed;
		button->setPressed(pressed);
	}
}
BENCHMARK(BM_ButtonRestyleOnPress);

void BM_Draw200StyledButtonsRecording(benchmark::State &state)
{
	RecordingButtons scene;
	for (auto _ : state) {
		scene.driver->rects.clear();
		scene.driver->calls.clear();
		scene.env->drawAll();
	}
	state.SetLabel(std::to_string(scene.driver->rects.size()) + " rectangles a frame");
}
BENCHMARK(BM_Draw200StyledButtonsRecording)->Unit(benchmark::kMicrosecond);

// SDL's offscreen video starts only once a process: the device is made
// once and shared by every run of the benchmark.
struct LlvmpipeButtons
{
	bool settings_ready = useStyledProcessSettings();
	EngineDevice *device = nullptr;
	std::vector<gui::IGUIElement *> styled_buttons;
	std::vector<gui::IGUIElement *> engine_buttons;

	LlvmpipeButtons()
	{
		if (!std::getenv("DISPLAY"))
			setenv("SDL_VIDEODRIVER", "offscreen", 1);
		SEngineCreationParameters p;
		p.DriverType = video::EDT_OPENGL3;
		p.ShaderPath = std::string(VX_SOURCE_DIR) + "/client/shaders/Engine/";
		p.WindowSize.set(640, 480);
		device = createDeviceEx(p);
		if (!device)
			return;
		const StyleSpec::StateStyles styles = benchStateStyles();
		gui::IGUIEnvironment *env = device->getGUIEnvironment();
		for (s32 i = 0; i < 200; ++i) {
			const s32 x = (i % 20) * 32, y = (i / 20) * 48;
			const core::rect<s32> r(x, y, x + 30, y + 40);
			GUIButton *styled = GUIButton::addButton(env, r, nullptr, nullptr, i, L"Go");
			styled->setStyles(styles);
			styled_buttons.push_back(styled);
			engine_buttons.push_back(env->addButton(r, nullptr, i, L"Go"));
		}
		// The first frame builds the glyph pages and the 2D shaders.
		show(true);
		frame();
		show(false);
		frame();
	}
	~LlvmpipeButtons()
	{
		if (device) {
			device->getGUIEnvironment()->clear();
			device->drop();
		}
	}
	void show(bool styled)
	{
		for (gui::IGUIElement *b : styled_buttons)
			b->setVisible(styled);
		for (gui::IGUIElement *b : engine_buttons)
			b->setVisible(!styled);
	}
	void frame()
	{
		video::IVideoDriver *driver = device->getVideoDriver();
		driver->beginScene(video::ECBF_COLOR, video::SColor(255, 0, 0, 0), 1.0f, 0, video::SExposedVideoData());
		device->getGUIEnvironment()->drawAll();
		driver->endScene();
	}
};

void BM_Draw200StyledButtonsLlvmpipe(benchmark::State &state)
{
	static LlvmpipeButtons shared;
	if (!shared.device) {
		state.SkipWithError("no OpenGL 3 device");
		return;
	}
	// 0: the styled buttons; 1: as many of the toolkit's own as the peer.
	shared.show(state.range(0) == 0);
	for (auto _ : state)
		shared.frame();
}
BENCHMARK(BM_Draw200StyledButtonsLlvmpipe)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

class StyledBenchMenu : public GUIModalMenu
{
public:
	StyledBenchMenu(gui::IGUIEnvironment *env, IMenuManager *mgr) : GUIModalMenu(env, env->getRootGUIElement(), -1, mgr)
	{
		setRelativePosition(core::rect<s32>(100, 100, 400, 300));
		for (s32 i = 0; i < 20; ++i)
			GUIButton::addButton(env, core::rect<s32>(10 + i * 14, 10, 22 + i * 14, 30), nullptr, this, i, L"");
	}
	void regenerateGui(core::vector2d<u32>) override {}
	void drawMenu() override {}
	std::wstring getLabelByID(s32) override { return L""; }
	std::string getNameByID(s32) override { return ""; }
};

SEvent benchMouseMove(s32 i)
{
	SEvent e{};
	e.EventType = EET_MOUSE_INPUT_EVENT;
	e.MouseInput.X = 50 + (i & 255);
	e.MouseInput.Y = 150;
	e.MouseInput.EventKind = EMIE_MOUSE_MOVED;
	return e;
}

void BM_MenuPreprocessMouseMove(benchmark::State &state)
{
	RecordingButtons scene;
	MainMenuManager mgr;
	auto *menu = new StyledBenchMenu(scene.env, &mgr);
	s32 i = 0;
	for (auto _ : state)
		benchmark::DoNotOptimize(menu->preprocessEvent(benchMouseMove(i++)));
	menu->quitMenu();
	menu->drop();
}
BENCHMARK(BM_MenuPreprocessMouseMove);

void BM_StyledEnvironmentMouseMovePeer(benchmark::State &state)
{
	RecordingButtons scene;
	MainMenuManager mgr;
	auto *menu = new StyledBenchMenu(scene.env, &mgr);
	s32 i = 0;
	for (auto _ : state)
		benchmark::DoNotOptimize(scene.env->postEventFromUser(benchMouseMove(i++)));
	menu->quitMenu();
	menu->drop();
}
BENCHMARK(BM_StyledEnvironmentMouseMovePeer)->Name("BM_EnvironmentMouseMovePeer");

} // namespace

BENCHMARK_MAIN();
