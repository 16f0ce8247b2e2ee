#include "client/game/clientlauncher.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

#include "base/chat/chat_backend.h"
#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/system/profiler.h"
#include "base/system/version.h"
#include "base/text/gettext.h"
#include "base/text/string.h"
#include "client/game/gui_skin_settings.h"
#include "client/game/input_handler.h"
#include "client/game/key_press.h"
#include "client/game/launch_checks.h"
#include "client/game/menu_manager.h"
#include "client/objects/generic_cao.h"
#include "client/render/clouds.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_setters.h"
#include "client/render/shader_source.h"
#include "client/sound/sound_singleton.h"
#include "engine/device/EngineDevice.h"
#include "engine/gui/ICursorControl.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IVideoDriver.h"

namespace
{

// The colour the screen is cleared to while other menus are still closing.
const video::SColor k_menu_wait_clear_colour(255, 128, 128, 128);

// Where windows go through X11 or Wayland, SDL falls back to drawing off
// screen when neither names a display: a window nobody sees, and a menu or
// game that runs until it is killed. Without a display the client stops
// at once with the reason; a video driver chosen in SDL_VIDEODRIVER (a
// console's own, say) is the player's choice and is tried.
std::string missing_display_reason()
{
#if defined(__unix__) && !defined(__APPLE__) && !defined(__ANDROID__)
	const auto named = [](const char *variable) {
		const char *value = std::getenv(variable);
		return value && *value;
	};
	if (!named("DISPLAY") && !named("WAYLAND_DISPLAY") && !named("SDL_VIDEODRIVER"))
		return "No display to open the game window on: neither DISPLAY nor WAYLAND_DISPLAY is set. "
		       "Start the client in a desktop session, or run a dedicated server without a window "
		       "with --server.";
#endif
	return {};
}

// SDL takes the first of its video backends that starts. When DISPLAY or
// WAYLAND_DISPLAY names a display that does not answer, that can be one
// that draws into memory only: the window opens where nobody sees it and
// the menu runs until it is killed. Such a backend is kept only when the
// player named it in SDL_VIDEODRIVER (a list, as SDL reads it), as tests
// and tools without a screen do.
std::string unshown_window_reason(const std::string &window_system)
{
	const auto same = [](const std::string &a, const std::string &b) {
		return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
			return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
		});
	};
	bool shows_nothing = false;
	for (const char *backend : {"offscreen", "dummy", "evdev"})
		shows_nothing = shows_nothing || same(window_system, backend);
	if (!shows_nothing)
		return {};
	if (const char *chosen = std::getenv("SDL_VIDEODRIVER")) {
		for (const std::string &name : str_split(std::string(chosen), ','))
			if (same(trim(name), window_system))
				return {};
	}
	std::vector<std::string> named;
	for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
		const char *value = std::getenv(variable);
		if (value && *value)
			named.push_back(std::string(variable) + "=\"" + value + "\"");
	}
	std::string where = "no display answers";
	if (named.size() == 1)
		where = named[0] + " names no display that answers";
	else if (named.size() == 2)
		where = "neither " + named[0] + " nor " + named[1] + " names a display that answers";
	return "No display to open the game window on: " + where + ", and SDL fell back to its \"" +
			window_system + "\" video, which shows nothing. Start the client in a desktop session "
			"(SDL_VIDEODRIVER=" + window_system + " runs it unseen on purpose), or run a dedicated "
			"server without a window with --server.";
}

// One line per step of the stop, in the order they are taken.
void log_stopped(const char *what)
{
	infostream << "ClientLauncher: stopped " << what << std::endl;
}

// The steps of showing the main menu that need the window: waiting for it
// to be shown and for other menus to close, the cursor, and afterwards the
// scene cleared and the configuration saved.
class WindowMainMenu : public MainMenuRunner
{
public:
	explicit WindowMainMenu(std::unique_ptr<MainMenuRunner> inner) : m_inner(std::move(inner)) {}

	bool runMainMenu(MainMenuData &data) override
	{
		EngineDevice *device = RenderingEngine::get_raw_device();
		infostream << "Waiting for app to be in foreground" << std::endl;
		while (device->run() && porting::g_killed == 0) {
			if (device->isWindowVisible())
				break;
			std::this_thread::sleep_for(std::chrono::milliseconds(25));
		}
		infostream << "Waited for app to be in foreground" << std::endl;

		infostream << "Waiting for other menus" << std::endl;
		video::IVideoDriver *driver = device->getVideoDriver();
		while (device->run() && porting::g_killed == 0 && g_menumgr.menuCount() > 0) {
			driver->beginScene(video::ECBF_COLOR | video::ECBF_DEPTH, k_menu_wait_clear_colour, 1.0f, 0,
					video::SExposedVideoData());
			device->getGUIEnvironment()->drawAll();
			driver->endScene();
			std::this_thread::sleep_for(std::chrono::milliseconds(25));
		}
		infostream << "Waited for other menus" << std::endl;

		if (gui::ICursorControl *cursor = device->getCursorControl()) {
			cursor->setVisible(true);
			cursor->setRelativeMode(false);
		}

		const bool ok = m_inner->runMainMenu(data);
		device->getSceneManager()->clear();
		if (!g_settings_path.empty())
			g_settings->updateConfigFile(g_settings_path.c_str());
		return ok;
	}

private:
	std::unique_ptr<MainMenuRunner> m_inner;
};

// The parts of the program: the rendering engine's window, OpenAL sound,
// the SDL input, the engine's GUI with our skin, the font engine, the menu
// clouds, the main menu and the game the program hands in.
class ProgramLauncherParts : public LauncherParts
{
public:
	ProgramLauncherParts(FontEngineStarter start_fonts, GameRunner run_game, MainMenuMaker make_menu) :
			m_start_fonts(std::move(start_fonts)), m_run_game(std::move(run_game)),
			m_make_menu(std::move(make_menu))
	{
	}

	void startEngine() override
	{
		if (const std::string reason = missing_display_reason(); !reason.empty())
			throw BaseException(reason);
		// Engine log lines go to the log through the receiver from the
		// first one on, also those of a device that fails to start.
		m_receiver = std::make_unique<MyEventReceiver>();
		m_rendering_engine = std::make_unique<RenderingEngine>(m_receiver.get());
		sanity_check(m_rendering_engine->get_video_driver() != nullptr);
		const std::string window_system = RenderingEngine::get_raw_device()->getWindowSystemName();
		infostream << "ClientLauncher: the window is on SDL's " << window_system << " video" << std::endl;
		if (const std::string reason = unshown_window_reason(window_system); !reason.empty())
			throw BaseException(reason);
		m_rendering_engine->setupTopLevelWindow();
		m_rendering_engine->setResizable(true);
		// Key names are looked up through the window's device.
		setKeyDevice(RenderingEngine::get_raw_device());
	}
	void startSound() override
	{
		// Without an audio device the client plays on in silence.
		g_sound_manager_singleton = createSoundManagerSingleton();
		if (!g_sound_manager_singleton)
			warningstream << "ClientLauncher: no audio device, running without sound" << std::endl;
	}
	void startInput(bool random_input) override
	{
		if (random_input) {
			m_input = std::make_unique<RandomInputHandler>();
		} else {
			m_input = std::make_unique<RealInputHandler>(m_receiver.get());
			m_input->reloadKeybindings();
		}
	}
	void startGui() override
	{
		guienv = RenderingEngine::get_raw_device()->getGUIEnvironment();
		configGuiEnv();
	}
	void configGuiEnv() override
	{
		if (!guienv)
			return;
		apply_gui_skin_settings(guienv, RenderingEngine::get_video_driver(),
				RenderingEngine::getDisplayDensity(), porting::path_share);
	}
	void startFontsAndClouds(u32 cloud_seed) override
	{
		if (!m_start_fonts)
			FATAL_ERROR("ClientLauncher: no font engine maker was given");
		if (!guienv)
			throw BaseException("The window has no GUI environment to draw fonts with.");
		m_fonts = m_start_fonts(guienv, &RenderingEngine::getDisplayDensity);

		// The main menu's shaders; each game makes its own.
		m_menu_shader_source.reset(createShaderSource());
		m_menu_shader_source->addShaderUniformSetterFactory(
				std::make_unique<FogShaderUniformSetterFactory>());

		EngineDevice *device = RenderingEngine::get_raw_device();
		g_menucloudsmgr = device->getSceneManager()->createNewSceneManager(false);
		g_menuclouds = new Clouds(g_menucloudsmgr, m_menu_shader_source.get(), -1, cloud_seed);
		infostream << "ClientLauncher: menu clouds seed " << cloud_seed << std::endl;
		g_menuclouds->setCloudHeight(100.0f);
		const video::SColor c = m_rendering_engine->m_menu_clouds_color;
		g_menuclouds->update(v3f(0, 0, 0), LightColorF{c.getRed() / 255.0f, c.getGreen() / 255.0f,
				c.getBlue() / 255.0f, c.getAlpha() / 255.0f});
		scene::ICameraSceneNode *camera =
				g_menucloudsmgr->addCameraSceneNode(nullptr, v3f(0, 0, 0), v3f(0, 60, 100));
		camera->setFarValue(10000.0f);
		RenderingEngine::setLoadScreenClouds(g_menuclouds, g_menucloudsmgr);
	}
	bool deviceRuns() override
	{
		EngineDevice *device = RenderingEngine::get_raw_device();
		return device && device->run();
	}
	std::string driverName() override
	{
		video::IVideoDriver *driver = RenderingEngine::get_video_driver();
		return driver ? driver->getName() : "";
	}
	void setWindowCaption(const std::wstring &caption) override
	{
		RenderingEngine::get_raw_device()->setWindowCaption(caption.c_str());
	}
	void resetGuiRoot() override
	{
		guienv->clear();
		guiroot = guienv->addStaticText(L"", core::rect<s32>(0, 0, 10000, 10000), false, true, nullptr, -1, false);
	}
	MainMenuRunner &mainMenu() override
	{
		if (!m_menu) {
			if (!m_make_menu)
				FATAL_ERROR("ClientLauncher: no main menu maker was given");
			m_menu = std::make_unique<WindowMainMenu>(
					m_make_menu(m_rendering_engine.get(), &g_menumgr, porting::g_killed));
		}
		return *m_menu;
	}
	void runGame(GameStartData &start, GameErrorData &error, ChatBackend &chat) override
	{
		if (!m_run_game)
			FATAL_ERROR("ClientLauncher: no game runner was given");
		infostream << "ClientLauncher: starting the game" << std::endl;
		m_run_game(m_input.get(), m_rendering_engine.get(), start, error, chat);
		infostream << "ClientLauncher: the game ended" << std::endl;
	}
	void clearScene() override
	{
		if (EngineDevice *device = RenderingEngine::get_raw_device())
			device->getSceneManager()->clear();
	}
	void showErrorMessageBox(const std::string &text) override
	{
		RenderingEngine::showErrorMessageBox(text);
	}
	void stopBeforeGameCallback() override
	{
		m_menu.reset();
		m_input.reset();
		log_stopped("input");
		RenderingEngine::setLoadScreenClouds(nullptr, nullptr);
		if (g_menucloudsmgr) {
			g_menucloudsmgr->drop();
			g_menucloudsmgr = nullptr;
		}
		if (g_menuclouds) {
			g_menuclouds->drop();
			g_menuclouds = nullptr;
		}
		log_stopped("menu clouds");
		// Fonts are textures of the window's driver: they go before it.
		m_fonts.reset();
		log_stopped("fonts");
	}
	void stopAfterGameCallback() override
	{
		// The window goes after everything graphical made over it.
		m_menu_shader_source.reset();
		setKeyDevice(nullptr);
		m_rendering_engine.reset();
		log_stopped("rendering engine");
		guiroot = nullptr;
		guienv = nullptr;
		m_receiver.reset();
		log_stopped("event receiver");
		// The sound device lives as long as the launcher; every sound
		// manager built over it is gone by now.
		g_sound_manager_singleton.reset();
		log_stopped("sound");
	}

private:
	FontEngineStarter m_start_fonts;
	GameRunner m_run_game;
	MainMenuMaker m_make_menu;
	std::unique_ptr<MainMenuRunner> m_menu;
	std::unique_ptr<FontEngineHandle> m_fonts;
	std::unique_ptr<InputHandler> m_input;
	// The device's first listener for the whole run; it outlives the
	// engine.
	std::unique_ptr<MyEventReceiver> m_receiver;
	// Made once per process, before anything graphical.
	std::unique_ptr<RenderingEngine> m_rendering_engine;
	std::unique_ptr<IWritableShaderSource> m_menu_shader_source;
};

// A failure the player must see even when no window could open.
void report_start_failure(LauncherParts &parts, const std::string &text)
{
	// The plain text first: the log line that follows ends the error
	// output as every other failure of the program does.
	std::cerr << text << std::endl;
	errorstream << text << std::endl;
	parts.showErrorMessageBox(text);
}

// A change to any of these re-applies the GUI skin.
const char *const k_gui_skin_watched_settings[] = {
	"dpi_change_notifier", "display_density_factor", "gui_scaling", "smooth_scrolling"};

} // namespace

u32 menu_cloud_seed(std::time_t now)
{
	std::tm local{};
	localtime_r(&now, &local);
	return (u32(local.tm_year) << 16) | u32(local.tm_yday);
}

std::unique_ptr<LauncherParts> make_program_launcher_parts(
		FontEngineStarter start_fonts, GameRunner run_game, MainMenuMaker make_menu)
{
	return std::make_unique<ProgramLauncherParts>(
			std::move(start_fonts), std::move(run_game), std::move(make_menu));
}

ClientLauncher::ClientLauncher(FontEngineStarter start_fonts, GameRunner run_game, MainMenuMaker make_menu) :
		m_parts(make_program_launcher_parts(std::move(start_fonts), std::move(run_game), std::move(make_menu)))
{
}

ClientLauncher::ClientLauncher(std::unique_ptr<LauncherParts> parts) : m_parts(std::move(parts)) {}

ClientLauncher::~ClientLauncher()
{
	// Before any part goes: a setting changed meanwhile must not reach a
	// part that is gone.
	if (g_settings)
		g_settings->deregisterAllChangedCallbacks(this);
	infostream << "ClientLauncher: stopped setting callbacks" << std::endl;
	m_parts->stopBeforeGameCallback();
	delete g_gamecallback;
	g_gamecallback = nullptr;
	infostream << "ClientLauncher: stopped game callback" << std::endl;
	m_parts->stopAfterGameCallback();
}

void ClientLauncher::setting_changed_callback(const std::string &, void *data)
{
	static_cast<ClientLauncher *>(data)->m_parts->configGuiEnv();
}

bool ClientLauncher::run(const GameParams &game_params, const Settings &cmd_args)
{
	// The objects every game's server announces.
	GenericCAO::registerObjectType();

	GameStartData start;
	LaunchMode mode = init_start_request(start, game_params, cmd_args);
	m_skip_main_menu = mode.skip_main_menu;
	m_random_input = mode.random_input;

	try {
		m_parts->startEngine();
	} catch (BaseException &e) {
		report_start_failure(*m_parts, e.what());
		return false;
	}
	g_gamecallback = new MainGameCallback();
	m_parts->startSound();
	m_parts->startInput(m_random_input);
	m_parts->startGui();
	for (const char *name : k_gui_skin_watched_settings)
		g_settings->registerChangedCallback(name, &ClientLauncher::setting_changed_callback, this);
	try {
		m_parts->startFontsAndClouds(menu_cloud_seed(std::time(nullptr)));
	} catch (BaseException &e) {
		report_start_failure(*m_parts, e.what());
		return false;
	}

	ChatBackend chat_backend;
	GameErrorData error;
	bool result = true;

	while (m_parts->deviceRuns() && porting::g_killed == 0 && !g_gamecallback->shutdown_requested) {
		m_parts->setWindowCaption(utf8_to_wide(std::string("Ostravelund ") + g_version_hash + " [" +
				strgettext("Main Menu") + "] [" + m_parts->driverName() + "]"));
		try {
			m_parts->resetGuiRoot();
			bool launched = launch_game(start, error, cmd_args, m_skip_main_menu,
					m_skip_main_menu ? nullptr : &m_parts->mainMenu());
			error.reconnect_requested = false;
			error.joined = false;
			if (!launched) {
				if (m_skip_main_menu) {
					// A failed direct start is a failure for whoever started
					// the program.
					std::cerr << error.error_message << std::endl;
					result = false;
					break;
				}
				continue;
			}
			if (!m_parts->deviceRuns() || porting::g_killed != 0)
				break;
			m_parts->runGame(start, error, chat_backend);
		} catch (std::exception &e) {
			error.error_message = "Some exception: " + debug_describe_exc(e);
			errorstream << error.error_message << std::endl;
		}

		m_parts->clearScene();
		delete g_touchcontrols;
		g_touchcontrols = nullptr;
		if (!g_settings_path.empty())
			g_settings->updateConfigFile(g_settings_path.c_str());

		if (m_skip_main_menu) {
			if (!error.error_message.empty())
				std::cerr << error.error_message << std::endl;
			result = result && error.error_message.empty();
			break;
		}
	}

	float print_interval = 0.0f;
	if (g_settings->getFloatNoEx("profiler_print_interval", print_interval) && print_interval > 0) {
		infostream << "Profiler:" << std::endl;
		std::ostringstream printed;
		g_profiler->print(printed);
		infostream << printed.str();
		g_profiler->clear();
	}
	return result;
}
