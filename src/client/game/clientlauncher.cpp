#include "client/game/clientlauncher.h"

#include <iostream>
#include <sstream>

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
#include "client/game/input_handler.h"
#include "client/game/launch_checks.h"
#include "client/game/menu_manager.h"
#include "client/objects/generic_cao.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_source.h"
#include "client/sound/sound_singleton.h"
#include "engine/device/EngineDevice.h"

namespace
{

// The window opens through the rendering engine and the font engine over
// its GUI environment; sound, input and the main menu are not in the
// program yet: starting the client says so and ends the process with
// status 1.
class ProgramLauncherParts : public LauncherParts
{
public:
	ProgramLauncherParts(FontEngineStarter start_fonts, GameRunner run_game) :
			m_start_fonts(std::move(start_fonts)), m_run_game(std::move(run_game))
	{
	}

	void startEngine() override
	{
		// Engine log lines go to the log through the receiver from the
		// first one on, also those of a device that fails to start.
		m_receiver = std::make_unique<MyEventReceiver>();
		m_rendering_engine = std::make_unique<RenderingEngine>(m_receiver.get());
		m_rendering_engine->setupTopLevelWindow();
	}
	void startSound() override { not_available_yet("ClientLauncher::startSound"); }
	void startInput(bool) override { not_available_yet("ClientLauncher::startInput"); }
	void startGui() override { not_available_yet("ClientLauncher::startGui"); }
	void configGuiEnv() override {}
	void startFontsAndClouds(u32) override
	{
		// The main menu's shaders; each game makes its own.
		m_menu_shader_source.reset(createShaderSource());
		m_menu_shader_source->addShaderUniformSetterFactory(
				std::make_unique<FogShaderUniformSetterFactory>());
		if (!m_start_fonts)
			not_available_yet("FontEngine");
		EngineDevice *device = RenderingEngine::get_raw_device();
		gui::IGUIEnvironment *env = device ? device->getGUIEnvironment() : nullptr;
		if (!env)
			throw BaseException("The window has no GUI environment to draw fonts with.");
		m_fonts = m_start_fonts(env, &RenderingEngine::getDisplayDensity);
		// The menu draws its sky without clouds, as with menu_clouds off.
		infostream << "ClientLauncher: the menu clouds are not available yet" << std::endl;
	}
	bool deviceRuns() override { return false; }
	std::string driverName() override { return ""; }
	void setWindowCaption(const std::wstring &) override {}
	void resetGuiRoot() override {}
	MainMenuRunner &mainMenu() override { not_available_yet("GUIEngine"); }
	void runGame(GameStartData &start, GameErrorData &error, ChatBackend &chat) override
	{
		if (!m_run_game)
			not_available_yet("the_game");
		// The input handler is not made yet: the game runs without one.
		m_run_game(nullptr, m_rendering_engine.get(), start, error, chat);
	}
	void clearScene() override {}
	void showErrorMessageBox(const std::string &) override {}
	void stopBeforeGameCallback() override
	{
		// Fonts are textures of the window's driver: they go first.
		m_fonts.reset();
	}
	void stopAfterGameCallback() override
	{
		// The window goes after everything graphical made over it.
		m_menu_shader_source.reset();
		m_rendering_engine.reset();
		m_receiver.reset();
		// The sound device lives as long as the launcher; every sound
		// manager built over it is gone by now.
		g_sound_manager_singleton.reset();
	}

private:
	FontEngineStarter m_start_fonts;
	GameRunner m_run_game;
	std::unique_ptr<FontEngineHandle> m_fonts;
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
	errorstream << text << std::endl;
	std::cerr << text << std::endl;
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
		FontEngineStarter start_fonts, GameRunner run_game)
{
	return std::make_unique<ProgramLauncherParts>(std::move(start_fonts), std::move(run_game));
}

ClientLauncher::ClientLauncher(FontEngineStarter start_fonts, GameRunner run_game) :
		m_parts(make_program_launcher_parts(std::move(start_fonts), std::move(run_game)))
{
}

ClientLauncher::ClientLauncher(std::unique_ptr<LauncherParts> parts) : m_parts(std::move(parts)) {}

ClientLauncher::~ClientLauncher()
{
	// Before any part goes: a setting changed meanwhile must not reach a
	// part that is gone.
	if (g_settings)
		g_settings->deregisterAllChangedCallbacks(this);
	m_parts->stopBeforeGameCallback();
	delete g_gamecallback;
	g_gamecallback = nullptr;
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
