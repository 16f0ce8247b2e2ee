// The main menu engine in a real window: how it ends (close, start, script
// errors) over test builtin trees whose scripts record what they are handed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <mutex>
#include <tuple>
#include <unistd.h>
#include <thread>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "base/text/string.h"
#include "client/game/launch_records.h"
#include "client/game/input_handler.h"
#include "client/game/key_press.h"
#include "client/game/menu_manager.h"
#include "client/render/clouds.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_setters.h"
#include "client/render/shader_source.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "engine/device/EngineDevice.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "gui/fonts/font_engine.h"
#include "gui/menus/gui_engine.h"
#include "gui/menus/main_menu_runner.h"
#include "gui/touch/gui_touchscreen_layout.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/lua_text.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tests/support/x11_window.h"

// Last: the X headers behind it define KeyPress and other short names.
#include <SDL_clipboard.h>
#include <SDL_syswm.h>
#undef KeyPress

namespace
{

class MenuManagerStandIn : public IMenuManager
{
public:
	void createdMenu(engine::gui::IGUIElement *) override {}
	void deletingMenu(engine::gui::IGUIElement *) override {}
	void inhibitKeyPress(engine::EKEY_CODE) override {}
};

class MainMenuEngine : public ::testing::Test
{
protected:
	void SetUp() override
	{
		const std::string fonts = "/usr/share/fonts/truetype/dejavu/";
		g_settings->set("font_path", fonts + "DejaVuSans.ttf");
		g_settings->set("font_path_bold", fonts + "DejaVuSans-Bold.ttf");
		g_settings->set("font_path_italic", fonts + "DejaVuSans-Oblique.ttf");
		g_settings->set("font_path_bold_italic", fonts + "DejaVuSans-BoldOblique.ttf");
		g_settings->set("mono_font_path", fonts + "DejaVuSansMono.ttf");
		g_settings->set("mono_font_path_bold", fonts + "DejaVuSansMono-Bold.ttf");
		g_settings->set("mono_font_path_italic", fonts + "DejaVuSansMono-Oblique.ttf");
		g_settings->set("mono_font_path_bold_italic", fonts + "DejaVuSansMono-BoldOblique.ttf");
		g_settings->set("screen_w", std::to_string(window_w));
		g_settings->set("screen_h", std::to_string(window_h));
		RenderingEngine::setErrorBoxesLogged(true);
		rendering = std::make_unique<RenderingEngine>(nullptr);
		// After the window: the driver reads its shaders from the real share.
		m_saved_share = porting::path_share;
		porting::path_share = share.path();
		env = RenderingEngine::get_raw_device()->getGUIEnvironment();
		g_fontengine = new FontEngine(env, [] { return 1.0f; });
		data.errordata = &errors;
	}
	void TearDown() override
	{
		delete g_fontengine;
		g_fontengine = nullptr;
		rendering.reset();
		porting::path_share = m_saved_share;
	}

	// The test's builtin/init.lua: the shared part of the real built-in
	// layer first, then the given Lua. The menu's background workers load
	// the same file and get the real built-in layer alone: the menu's Lua
	// is no worker's, and without the real worker part no job would end.
	void writeMenu(const std::string &lua)
	{
		const std::string real_init = quoted(vxtest::source_dir() + "/builtin/init.lua");
		const std::string common = "if INIT ~= 'mainmenu' then dofile(" + real_init + ") return end\n" +
				"INIT = nil\ndofile(" + real_init + ")\nINIT = 'mainmenu'\n" +
				"record_path = " + quoted(share.file("record")) + "\n" +
				"function record(text) local f = io.open(record_path, 'a') f:write(text, '\\n') f:close() end\n";
		ASSERT_TRUE(fs::CreateAllDirs(share.file("builtin")));
		share.write("builtin/init.lua", common + lua);
	}
	static std::string quoted(const std::string &s) { return vxtest::lua_string_literal(s); }
	std::string recorded() const
	{
		return fs::PathExists(share.file("record")) ? share.read("record") : "";
	}
	void runMenu()
	{
		GUIEngine menu(env->getRootGUIElement(), rendering.get(), &menus, &data, kill);
	}

	// Set by a fixture's constructor to open another window size.
	int window_w = 800, window_h = 600;
	vxtest::GlobalSettings settings;
	vxtest::TempDir share;
	std::unique_ptr<RenderingEngine> rendering;
	engine::gui::IGUIEnvironment *env = nullptr;
	MenuManagerStandIn menus;
	GameErrorData errors;
	MainMenuData data;
	std::atomic<int> kill{0};

private:
	std::string m_saved_share;
};

TEST_F(MainMenuEngine, CloseRunsTheCloseHookOnce)
{
	writeMenu("core.on_before_close = function() record('closed') end\n"
			"record(INIT .. ' ' .. core.get_mainmenu_path())\n"
			"core.close()\n");
	runMenu();
	EXPECT_EQ(kill, 1);
	EXPECT_EQ(recorded(), "mainmenu " + share.path() + "/builtin/mainmenu\nclosed\n");
	EXPECT_TRUE(errors.error_message.empty());
}

TEST_F(MainMenuEngine, StartFillsTheMenuData)
{
	errors.error_message = "the last game's error";
	writeMenu("record(gamedata.errormessage)\n"
			"gamedata.mode = 'join'; gamedata.playername = 'Ann'; gamedata.address = '127.0.0.1'\n"
			"gamedata.port = '30000'\n"
			"core.start()\n");
	runMenu();
	EXPECT_EQ(kill, 0);
	EXPECT_EQ(data.start_mode, 2);
	EXPECT_EQ(data.name, "Ann");
	EXPECT_EQ(data.port, "30000");
	EXPECT_EQ(recorded(), "the last game's error\n");
	// Handed to the scripts and taken from the launcher's record.
	EXPECT_TRUE(errors.error_message.empty());
}

TEST_F(MainMenuEngine, BackgroundFilesThatAreNoImages)
{
	share.write("empty.png", "");
	share.write("text.png", "not an image at all");
	const vxtest::ProcessResult made = vxtest::run_process("/usr/bin/convert",
			{"-size", "10x10", "xc:#336699", "PNG32:" + share.file("tile.png")});
	ASSERT_TRUE(made.exited && made.exit_status == 0) << made.err;
	writeMenu("local dir = " + quoted(share.path()) + "\n"
			"record(tostring(core.set_background('background', dir .. '/missing.png')))\n"
			"record(tostring(core.set_background('background', dir .. '/empty.png')))\n"
			"record(tostring(core.set_background('background', dir .. '/text.png')))\n"
			"record(tostring(core.set_background('background', dir)))\n"
			"record(tostring(core.set_background('overlay', dir .. '/tile.png', true, 16)))\n"
			"core.close()\n");
	runMenu();
	EXPECT_EQ(recorded(), "false\nfalse\nfalse\nfalse\ntrue\n");
	EXPECT_TRUE(errors.error_message.empty());
}

TEST_F(MainMenuEngine, WindowResizeGivesOneWindowInfoChange)
{
	auto *device = dynamic_cast<engine::CEngineDeviceSDL *>(RenderingEngine::get_raw_device());
	ASSERT_NE(device, nullptr);
	const std::string window_id = vxtest::x11WindowId(device->getWindow());
	ASSERT_FALSE(window_id.empty());
	writeMenu("core.event_handler = function(e) record(e) end\n");

	// The menu loop runs on this thread; the window is resized from
	// another, which ends the menu once the event came and more frames
	// were drawn.
	bool saw_event = false;
	std::thread resizer([&] {
		const vxtest::ProcessResult r =
				vxtest::run_process("/usr/bin/xdotool", {"windowsize", "--sync", window_id, "900", "700"});
		if (r.exited && r.exit_status == 0)
			saw_event = vxtest::wait_until([&] { return recorded().find("WindowInfoChange") != std::string::npos; },
					std::chrono::milliseconds(20000));
		// Frames after the change must report nothing more.
		std::this_thread::sleep_for(std::chrono::milliseconds(500));
		kill = 1;
	});
	runMenu();
	resizer.join();
	EXPECT_TRUE(saw_event);
	EXPECT_EQ(recorded(), "WindowInfoChange\n");
}

TEST_F(MainMenuEngine, FullscreenSettingGivesFullscreenChange)
{
	struct FullscreenCase
	{
		const char *handler;
		const char *record;
		const char *error;
	};
	const FullscreenCase cases[] = {
		{"function(e) record(e) end", "FullscreenChange\n", ""},
		// An error in the handler, raised on the setting's thread, ends
		// the menu on its own.
		{"function(e) record(e) error('fullscreen broke') end", "FullscreenChange\n", "fullscreen broke"},
	};
	for (const FullscreenCase &c : cases) {
		for (const char *name : {"record", "ready"})
			if (fs::PathExists(share.file(name)))
				fs::DeleteSingleFileOrEmptyDirectory(share.file(name));
		errors.error_message.clear();
		kill = 0;
		writeMenu(std::string("core.event_handler = ") + c.handler + "\n" + "io.open(" +
				quoted(share.file("ready")) + ", 'w'):close()\n");
		const bool ends_itself = *c.error != 0;
		std::thread toggler([&] {
			// The menu's scripts have run before the setting changes.
			vxtest::wait_until([&] { return fs::PathExists(share.file("ready")); }, std::chrono::milliseconds(20000));
			g_settings->set("fullscreen", g_settings->getBool("fullscreen") ? "false" : "true");
			const bool got = vxtest::wait_until([&] { return !recorded().empty(); }, std::chrono::milliseconds(20000));
			if (!ends_itself || !got)
				kill = 1;
		});
		runMenu();
		toggler.join();
		// Leaving or entering full screen may also resize the window before
		// the menu ends: a window-size event after it is no fault.
		std::string seen = recorded();
		const std::string resized = "WindowInfoChange\n";
		while (seen.size() > resized.size() && seen.compare(seen.size() - resized.size(), resized.size(), resized) == 0)
			seen.erase(seen.size() - resized.size());
		EXPECT_EQ(seen, c.record) << recorded();
		EXPECT_NE(errors.error_message.find(c.error), std::string::npos) << errors.error_message;
	}
}

TEST_F(MainMenuEngine, RunnerAnswersTheLauncher)
{
	GUIEngineMenuRunner runner(rendering.get(), &menus, kill);
	writeMenu("gamedata.mode = 'singleplayer'; core.start()\n");
	EXPECT_TRUE(runner.runMainMenu(data));
	EXPECT_EQ(data.start_mode, 0);
	writeMenu("core.close()\n");
	EXPECT_FALSE(runner.runMainMenu(data));
	EXPECT_EQ(kill, 1);
}

// The welcome of a first start is for the program's first menu only, not
// for the menu shown again after each game.
TEST_F(MainMenuEngine, FirstRunIsTheFirstMenuOnly)
{
	GUIEngineMenuRunner runner(rendering.get(), &menus, kill, true);
	writeMenu("record(tostring(core.is_first_run))\ngamedata.mode = 'singleplayer'; core.start()\n");
	EXPECT_TRUE(runner.runMainMenu(data));
	EXPECT_TRUE(runner.runMainMenu(data));
	EXPECT_EQ(recorded(), "true\nfalse\n");
}

TEST_F(MainMenuEngine, BrokenMenuScriptFailsLoading)
{
	ASSERT_TRUE(fs::CreateAllDirs(share.file("builtin")));
	share.write("builtin/init.lua", "this is not Lua (");
	vxtest::LogCapture log(LL_ERROR);
	runMenu();
	EXPECT_EQ(kill, 1);
	EXPECT_EQ(errors.error_message, "Failed to load main menu script!");
	bool said = false, boxed = false;
	for (const std::string &line : log.lines()) {
		said = said || line.rfind("GUIEngine: execution of menu script failed: ", 0) == 0;
		boxed = boxed || line == "Error box: Failed to load main menu script!";
	}
	EXPECT_TRUE(said);
	EXPECT_TRUE(boxed);
}

TEST_F(MainMenuEngine, HandlerErrorEndsTheMenuWithItsText)
{
	writeMenu("core.on_before_close = function() error('closing broke') end\n"
			"core.close()\n");
	vxtest::LogCapture log(LL_ERROR);
	runMenu();
	EXPECT_NE(errors.error_message.find("closing broke"), std::string::npos) << errors.error_message;
	bool said = false;
	for (const std::string &line : log.lines())
		said = said || line.rfind("Main menu error: ", 0) == 0;
	EXPECT_TRUE(said);
}

// The real menu stack, telling what opened and closed and, after each
// close, whether the menu under it is shown and has the focus again.
class RecordingMenuStack : public MainMenuManager
{
public:
	void createdMenu(engine::gui::IGUIElement *menu) override
	{
		MainMenuManager::createdMenu(menu);
		// Menus register from their base's constructor, before they are
		// of their own kind: the first is the form of the menu scripts.
		if (!m_form)
			m_form = menu;
		add(std::string("opened ") + (menu == m_form ? "form" : "another menu"));
	}
	void deletingMenu(engine::gui::IGUIElement *menu) override
	{
		MainMenuManager::deletingMenu(menu);
		engine::gui::IGUIElement *top = topMenu();
		add(std::string("closed ") + kind(menu) + "; under it: " +
				(top ? std::string(kind(top)) + (top->isVisible() ? " shown" : " hidden") +
								(guienv && guienv->getFocus() == top ? " focused" : " unfocused")
					 : "nothing"));
	}
	std::vector<std::string> entries()
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		return m_entries;
	}

private:
	const char *kind(engine::gui::IGUIElement *menu) const
	{
		if (menu == m_form)
			return "form";
		return dynamic_cast<GUITouchscreenLayout *>(menu) ? "editor" : "another menu";
	}
	void add(std::string entry)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_entries.push_back(std::move(entry));
	}
	engine::gui::IGUIElement *m_form = nullptr;
	std::mutex m_mutex;
	std::vector<std::string> m_entries;
};

TEST_F(MainMenuEngine, TouchLayoutEditorOpensOverTheMenuAndHandsItBack)
{
	auto *device = dynamic_cast<engine::CEngineDeviceSDL *>(RenderingEngine::get_raw_device());
	ASSERT_NE(device, nullptr);
	const std::string window_id = vxtest::x11WindowId(device->getWindow());
	ASSERT_FALSE(window_id.empty());
	g_settings->set("touch_layout", "");
	RecordingMenuStack stack;
	guienv = env;
	writeMenu("core.show_touchscreen_layout()\nrecord('opened')\n");

	// Escape comes from the X server once the editor is open; the menu
	// ends when the editor's close has been seen.
	bool closed = false;
	std::thread player([&] {
		vxtest::wait_until([&] { return recorded() == "opened\n"; }, std::chrono::milliseconds(20000));
		vxtest::run_process("/usr/bin/xdotool", {"windowfocus", "--sync", window_id});
		vxtest::run_process("/usr/bin/xdotool", {"key", "Escape"});
		closed = vxtest::wait_until([&] { return stack.entries().size() >= 3; }, std::chrono::milliseconds(20000));
		kill = 1;
	});
	{
		GUIEngine menu(env->getRootGUIElement(), rendering.get(), &stack, &data, kill);
	}
	player.join();
	guienv = nullptr;
	ASSERT_TRUE(closed);
	const std::vector<std::string> entries = stack.entries();
	ASSERT_GE(entries.size(), 3u);
	EXPECT_EQ(entries[0], "opened form");
	EXPECT_EQ(entries[1], "opened another menu");
	EXPECT_EQ(entries[2], "closed editor; under it: form shown focused");
	// Escape stores nothing.
	EXPECT_EQ(g_settings->get("touch_layout"), "");
}

// The driver, device, key and clipboard queries against the real window.
TEST_F(MainMenuEngine, DriverDeviceKeysAndClipboard)
{
	// Every key the settings know by default, normalised twice.
	std::string keys = "local keys = {";
	Settings *defaults = Settings::getLayer(SL_BUILTIN);
	for (const std::string &name : defaults->getNames())
		if (name.rfind("keymap_", 0) == 0)
			keys += quoted(defaults->get(name)) + ",";
	keys += "}\n";
	// What the launcher does once the window exists: key names are the
	// window's.
	setKeyDevice(RenderingEngine::get_raw_device());
	clearKeyCache();
	writeMenu(keys +
			"local bad = {}\n"
			"local count = 0\n"
			"for _, binding in ipairs(keys) do\n"
			"  for k in binding:gmatch('[^|]+') do\n"
			"    count = count + 1\n"
			"    local once = core.normalize_keycode(k)\n"
			"    if core.normalize_keycode(once) ~= once or core.get_key_description(once) == '' then\n"
			"      bad[#bad + 1] = k .. '->' .. once\n"
			"    end\n"
			"  end\n"
			"end\n"
			"record('keys ' .. count .. ' unstable ' .. table.concat(bad, ' '))\n"
			"record(core.get_key_description(core.normalize_keycode('SYSTEM_SCANCODE_4')))\n" +
			"record(core.get_active_driver())\n"
			"record(tostring(core.driver_supports_shadows()))\n"
			"record(core.get_active_engine_device())\n"
			"record(tostring(core.engine_device_supports_touch()))\n"
			"local info = core.get_window_info()\n"
			"record(tostring(info.size.x > 0 and info.size.y > 0 and info.real_gui_scaling > 0))\n"
			"core.set_sky_color('#203040')\n"
			"core.copy_to_clipboard('copied from the menu')\n"
			"core.close()\n");
	runMenu();
	clearKeyCache();
	setKeyDevice(nullptr);
	engine::video::IVideoDriver *driver = RenderingEngine::get_video_driver();
	const bool shadows = driver->queryFeature(engine::video::EVDF_FLOAT_COLOR_BUFFERS);
	const bool touch = RenderingEngine::get_raw_device()->supportsTouchEvents();
	const char *driver_name = driver->getDriverType() == engine::video::EDT_OPENGL3 ? "opengl3"
			: driver->getDriverType() == engine::video::EDT_OPENGL                ? "opengl"
																				   : "other";
	std::string device = "SDL ";
	SDL_version version;
	SDL_GetVersion(&version);
	device += std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
			std::to_string(version.patch);
	size_t key_count = 0;
	for (const std::string &name : defaults->getNames()) {
		if (name.rfind("keymap_", 0) != 0)
			continue;
		for (const std::string &part : str_split(defaults->get(name), '|'))
			key_count += !part.empty();
	}
	const std::string all = recorded();
	const size_t first_end = all.find('\n');
	ASSERT_NE(first_end, std::string::npos) << all;
	EXPECT_GT(key_count, 30u);
	EXPECT_EQ(all.substr(0, first_end), "keys " + std::to_string(key_count) + " unstable ");
	const size_t second_end = all.find('\n', first_end + 1);
	EXPECT_EQ(all.substr(first_end + 1, second_end - first_end - 1), "A");
	EXPECT_EQ(all.substr(second_end + 1), std::string(driver_name) + "\n" + (shadows ? "true" : "false") + "\n" + device +
			"\n" + (touch ? "true" : "false") + "\ntrue\n");
	char *clip = SDL_GetClipboardText();
	ASSERT_NE(clip, nullptr);
	EXPECT_STREQ(clip, "copied from the menu");
	SDL_free(clip);
}

} // namespace

namespace
{

// The menu as the launcher runs it: the program's event receiver in the
// window and the process's menu stack, so keys and clicks take the path a
// player's do.
class MainMenuInProgram : public MainMenuEngine
{
protected:
	void SetUp() override
	{
		MainMenuEngine::SetUp();
		device = dynamic_cast<engine::CEngineDeviceSDL *>(RenderingEngine::get_raw_device());
		ASSERT_NE(device, nullptr);
		window_id = vxtest::x11WindowId(device->getWindow());
		ASSERT_FALSE(window_id.empty());
		m_saved_receiver = device->getEventReceiver();
		receiver.setDevice(device);
		device->setEventReceiver(&receiver);
		setKeyDevice(device);
		clearKeyCache();
		guienv = env;
		rootChildrenBefore = env->getRootGUIElement()->getChildren().size();
	}
	void TearDown() override
	{
		if (device)
			device->setEventReceiver(m_saved_receiver);
		clearKeyCache();
		setKeyDevice(nullptr);
		guienv = nullptr;
		MainMenuEngine::TearDown();
	}
	size_t recordedLines() const
	{
		const std::string all = recorded();
		return static_cast<size_t>(std::count(all.begin(), all.end(), '\n'));
	}
	void runInProgram()
	{
		GUIEngine menu(env->getRootGUIElement(), rendering.get(), &g_menumgr, &data, kill);
	}

	engine::CEngineDeviceSDL *device = nullptr;
	size_t rootChildrenBefore = 0;
	std::string window_id;
	MyEventReceiver receiver;

private:
	engine::IEventReceiver *m_saved_receiver = nullptr;
};

// The handler records every submission as its sorted "name=value" pairs.
const char *const k_recording_handler = "core.button_handler = function(fields)\n"
										"  local names = {}\n"
										"  for k, v in pairs(fields) do names[#names + 1] = k .. '=' .. v end\n"
										"  table.sort(names)\n"
										"  record(table.concat(names, ' '))\n"
										"  if fields.open then\n"
										"    core.show_path_select_dialog('pick', 'Pick a folder', false)\n"
										"    record('opened')\n"
										"  end\n"
										"end\n"
										// One big button under the window's centre.
										"core.update_formspec('size[8,6]button[1,1;6,4;open;Open]')\n";

// The dialog opened last is on top: a click where the menu's button lies
// does not reach the menu, Escape cancels the dialog and its form hears
// "<form>_canceled"; the menu then has the keys and the mouse again. Once
// opened while the scripts load, once from the menu's button.
TEST_F(MainMenuInProgram, PathDialogOnTopTakesEscapeAndClicks)
{
	writeMenu(std::string(k_recording_handler) +
			"core.show_path_select_dialog('pick', 'Pick a folder', false)\n"
			"record('opened')\n");
	const std::string centre_x = "400", centre_y = "300";
	auto click_centre = [&] {
		vxtest::xdotool({"mousemove", "--window", window_id, centre_x, centre_y});
		vxtest::xdotool({"click", "1"});
	};
	bool steps_done = false;
	std::thread player([&] {
		auto wait_lines = [&](size_t n) {
			return vxtest::wait_until([&] { return recordedLines() >= n; }, std::chrono::milliseconds(20000));
		};
		steps_done = [&] {
			if (!wait_lines(1))
				return false;
			vxtest::xdotool({"windowfocus", "--sync", window_id});
			// Drawn once at least, so the click meets the dialog's window.
			std::this_thread::sleep_for(std::chrono::milliseconds(300));
			click_centre();
			vxtest::xdotool({"key", "Escape"});
			if (!wait_lines(2))
				return false;
			std::this_thread::sleep_for(std::chrono::milliseconds(300));
			click_centre();
			if (!wait_lines(4))
				return false;
			std::this_thread::sleep_for(std::chrono::milliseconds(300));
			click_centre();
			vxtest::xdotool({"key", "Escape"});
			if (!wait_lines(5))
				return false;
			// Anything late would show up in the record meanwhile.
			std::this_thread::sleep_for(std::chrono::milliseconds(500));
			return true;
		}();
		kill = 1;
	});
	runInProgram();
	player.join();
	EXPECT_TRUE(steps_done) << recorded();
	EXPECT_EQ(recorded(), "opened\npick_canceled=pick\nopen=Open\nopened\npick_canceled=pick\n");
	// Ended by the test, not by the menu's own quit.
	EXPECT_EQ(kill, 1);
	EXPECT_EQ(g_menumgr.menuCount(), 0u);
}

// A dialog opened by the callback of a finished background job.
TEST_F(MainMenuInProgram, PathDialogFromAJobCallbackTakesEscape)
{
	writeMenu(std::string(k_recording_handler) +
			"core.async_event_handler = function(id, result)\n"
			"  record('job ' .. tostring(id == job) .. ' ' .. result)\n"
			"  core.show_path_select_dialog('late', 'Pick a file', true)\n"
			"  record('opened')\n"
			"end\n"
			"job = core.do_async_callback(function(n) return n * 2 end, core.serialize(21))\n");
	bool answered = false;
	std::thread player([&] {
		if (vxtest::wait_until([&] { return recordedLines() >= 2; }, std::chrono::milliseconds(20000))) {
			vxtest::xdotool({"windowfocus", "--sync", window_id});
			vxtest::xdotool({"key", "Escape"});
			answered = vxtest::wait_until(
					[&] { return recordedLines() >= 3; }, std::chrono::milliseconds(20000));
		}
		kill = 1;
	});
	runInProgram();
	player.join();
	EXPECT_TRUE(answered) << recorded();
	EXPECT_EQ(recorded(), "job true return 42\nopened\nlate_canceled=late\n");
}

// Dialogs still open when the menu ends close with it: they report to the
// menu and draw with its textures, and the menu stack would otherwise keep
// them over the game that starts.
TEST_F(MainMenuInProgram, OpenDialogsCloseWithTheMenu)
{
	g_settings->set("touch_layout", "");
	writeMenu(std::string(k_recording_handler) +
			"core.show_path_select_dialog('pick', 'Pick a folder', false)\n"
			"core.open_url_dialog('https://example.org/')\n"
			"core.show_touchscreen_layout()\n"
			"gamedata.mode = 'singleplayer'\n"
			"core.start()\n");
	runInProgram();
	EXPECT_EQ(g_menumgr.menuCount(), 0u);
	EXPECT_EQ(data.start_mode, 0);
	// Closed without an answer, and nothing reached the scripts.
	EXPECT_EQ(recorded(), "");
	EXPECT_EQ(env->getRootGUIElement()->getChildren().size(), rootChildrenBefore);
}

// The window as the scripts dressed it: the sky colour where nothing is
// drawn, the header above the form and the footer along the bottom, the
// clouds off. The frame comes from the menu's own screenshot key.
class MainMenuOnScreen : public MainMenuInProgram
{
protected:
	MainMenuOnScreen()
	{
		// Room above and below the form of locked height for the header
		// and the footer.
		window_w = 1024;
		window_h = 768;
	}
	void SetUp() override
	{
		MainMenuInProgram::SetUp();
		g_settings->set("screenshot_path", share.file("shots"));
		g_settings->set("screenshot_format", "png");
	}

	// Runs the menu until its screenshot key has saved a frame; the file's
	// name, or empty when none came.
	std::string runAndShoot()
	{
		const std::string shots = share.file("shots");
		std::string shot;
		std::thread player([&] {
			if (vxtest::wait_until([&] { return recordedLines() >= 1; }, std::chrono::milliseconds(20000))) {
				// A few frames at the new size first.
				std::this_thread::sleep_for(std::chrono::milliseconds(500));
				vxtest::xdotool({"windowfocus", "--sync", window_id});
				vxtest::xdotool({"key", "F12"});
				vxtest::wait_until(
						[&] {
							std::vector<fs::DirListNode> files = fs::GetDirListing(shots);
							if (files.empty())
								return false;
							shot = shots + "/" + files.front().name;
							return true;
						},
						std::chrono::milliseconds(20000));
				// Written whole before its frame ended.
				std::this_thread::sleep_for(std::chrono::milliseconds(300));
			}
			kill = 1;
		});
		runInProgram();
		player.join();
		return shot;
	}
};

TEST_F(MainMenuOnScreen, SkyColourAndLayersFromTheScripts)
{
	ASSERT_TRUE(vxtest::run_process("/bin/sh", {"-c", "command -v compare"}).exit_status == 0)
			<< "ImageMagick's compare is needed";
	for (const auto &[name, colour, size] : {std::tuple{"header.png", "#c03030", "300x60"},
				 std::tuple{"footer.png", "#30a040", "512x20"}}) {
		const vxtest::ProcessResult made = vxtest::run_process("/usr/bin/convert",
				{"-size", size, std::string("xc:") + colour, "PNG32:" + share.file(name)});
		ASSERT_TRUE(made.exited && made.exit_status == 0) << made.err;
	}
	writeMenu("local dir = " + quoted(share.path()) + "\n"
			"core.set_clouds(false)\n"
			"core.set_sky_color('#2050a0')\n"
			"assert(core.set_background('header', dir .. '/header.png'))\n"
			"assert(core.set_background('footer', dir .. '/footer.png'))\n"
			"core.update_formspec('formspec_version[4]size[8,4]no_prepend[]bgcolor[#00000000]'\n"
			"    .. 'box[1,1;6,2;#e0a020ff]')\n"
			"record('ready')\n");
	const std::string shots = share.file("shots");
	const std::string shot = runAndShoot();
	ASSERT_FALSE(shot.empty()) << "no screenshot in " << shots;

	engine::video::IVideoDriver *driver = RenderingEngine::get_video_driver();
	engine::video::IImage *image = driver->createImageFromFile(shot.c_str());
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(image->getDimension(), core::dimension2d<u32>(1024, 768));
	const struct
	{
		u32 x, y;
		u32 rgb;
		const char *what;
	} probes[] = {
		{5, 384, 0x2050a0, "sky at the left edge"},
		{1018, 200, 0x2050a0, "sky at the right edge"},
		{512, 384, 0xe0a020, "the form's box"},
		{512, 764, 0x30a040, "the footer"},
	};
	for (const auto &p : probes) {
		const engine::video::SColor c = image->getPixel(p.x, p.y);
		EXPECT_EQ(c.color & 0xffffffu, p.rgb) << p.what << std::hex << ": got " << (c.color & 0xffffffu);
	}
	image->drop();

	// The whole frame against the committed one.
	const std::string reference = vxtest::source_dir() + "/tests/gui/menus/display/references/menu_sky_layers.png";
	if (std::getenv("VX_WRITE_REFERENCE_IMAGES")) {
		vxtest::run_process("/bin/cp", {shot, reference});
		return;
	}
	// Kept where a failed run can be looked at.
	const std::string kept = ::testing::TempDir() + "/menu_sky_layers_" + std::to_string(getpid());
	vxtest::run_process("/bin/cp", {shot, kept + ".png"});
	const vxtest::ProcessResult compared = vxtest::run_process(
			"compare", {"-metric", "AE", "-fuzz", "2%", kept + ".png", reference, kept + "_diff.png"});
	const std::string count = compared.err.substr(0, compared.err.find_first_of(" \n"));
	EXPECT_EQ(count, "0") << "pixels differ from " << reference << ": shot " << kept << ".png, difference "
						  << kept << "_diff.png " << compared.err;
	if (count == "0") {
		std::remove((kept + ".png").c_str());
		std::remove((kept + "_diff.png").c_str());
	}
}

// The clouds, made as the launcher makes them, in the colour the scripts
// set: a frame holds sky and clouds, and the clouds' pixels lean to that
// colour's hue and never to the other's.
TEST_F(MainMenuOnScreen, CloudsInTheScriptsColour)
{
	const struct
	{
		const char *colour;
		int leaning; // 0 red, 1 green: the channel that stands out
	} cases[] = {{"#ff3000", 0}, {"#30ff00", 1}};
	// The clouds take their colour in their shader, read from the share
	// folder as the launcher's are.
	ASSERT_TRUE(fs::CreateAllDirs(share.path()));
	std::filesystem::create_directory_symlink(vxtest::source_dir() + "/client", share.file("client"));
	std::unique_ptr<IWritableShaderSource> shaders(createShaderSource());
	shaders->addShaderUniformSetterFactory(std::make_unique<FogShaderUniformSetterFactory>());
	for (const auto &c : cases) {
		SCOPED_TRACE(c.colour);
		for (const char *name : {"record", "shots"})
			if (fs::PathExists(share.file(name)))
				fs::RecursiveDelete(share.file(name));
		kill = 0;
		g_menucloudsmgr = RenderingEngine::get_raw_device()->getSceneManager()->createNewSceneManager(false);
		g_menuclouds = new Clouds(g_menucloudsmgr, shaders.get(), -1, 1234);
		g_menuclouds->setCloudHeight(100.0f);
		g_menucloudsmgr->addCameraSceneNode(nullptr, v3f(0, 0, 0), v3f(0, 60, 100))->setFarValue(10000.0f);
		writeMenu(std::string("core.set_clouds(true)\n"
						"core.set_sky_color('#2050a0')\n"
						"core.set_clouds_color('") +
				c.colour +
				"')\n"
				"core.update_formspec('formspec_version[4]size[1,1]no_prepend[]bgcolor[#00000000]')\n"
				"record('ready')\n");
		const std::string shot = runAndShoot();
		g_menucloudsmgr->drop();
		g_menucloudsmgr = nullptr;
		g_menuclouds->drop();
		g_menuclouds = nullptr;
		ASSERT_FALSE(shot.empty());

		engine::video::IImage *image = RenderingEngine::get_video_driver()->createImageFromFile(shot.c_str());
		ASSERT_NE(image, nullptr);
		size_t sky = 0, leaning[2] = {0, 0};
		const core::dimension2d<u32> size = image->getDimension();
		for (u32 y = 0; y < size.Height; y += 4)
			for (u32 x = 0; x < size.Width; x += 4) {
				const engine::video::SColor p = image->getPixel(x, y);
				const int r = p.getRed(), g = p.getGreen(), b = p.getBlue();
				if (std::abs(r - 0x20) <= 2 && std::abs(g - 0x50) <= 2 && std::abs(b - 0xa0) <= 2)
					++sky;
				else if (r > g + 40 && r > b + 40)
					++leaning[0];
				else if (g > r + 40 && g > b + 40)
					++leaning[1];
			}
		image->drop();
		const size_t samples = (size.Width / 4) * (size.Height / 4);
		EXPECT_GT(sky, samples / 20) << "sky samples of " << samples;
		EXPECT_GT(leaning[c.leaning], samples / 20) << "cloud samples of " << samples;
		EXPECT_EQ(leaning[1 - c.leaning], 0u);
	}
}

} // namespace
