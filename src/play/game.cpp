#include "play/game.h"
#include "play/game_forms.h"
#include "play/game_steps.h"
#include "play/game_overlays.h"

#include <cmath>
#include <stdexcept>

#include "base/chat/chat_backend.h"
#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/text/gettext.h"
#include "base/text/string.h"
#include "base/text/translation.h"
#include "base/text/translation_markup.h"
#include "client/core/client.h"
#include "client/core/client_media_download.h"
#include "client/core/file_cache.h"
#include "client/game/game_sound.h"
#include "client/game/game_textures.h"
#include "client/game/input_handler.h"
#include "client/game/launch_records.h"
#include "client/game/local_server.h"
#include "client/game/menu_manager.h"
#include "client/mesh/client_map.h"
#include "client/objects/camera.h"
#include "client/objects/client_view_lua_objects.h"
#include "client/render/clouds.h"
#include "client/render/fps_control.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_source.h"
#include "client/render/sky.h"
#include "client/sound/sound_singleton.h"
#include "client/textures/gui_scaling.h"
#include "client/textures/texture_paths.h"
#include "engine/device/EngineDevice.h"
#include "engine/gui/ICursorControl.h"
#include "engine/gui/IGUIElement.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/IVideoDriver.h"
#include "gui/widgets/gui_chat_console.h"
#include "net/transport/address.h"
#include "net/transport/errors.h"
#include "net/transport/socket.h"
#include "script/api/mod_api_util.h"
#include "server/core/server.h"
#include "world/items/itemdef.h"
#include "world/nodes/nodedef.h"

const char *const k_game_watched_settings[18] = {"chat_log_level", "doubletap_jump",
	"toggle_sneak_key", "toggle_aux1_key", "enable_fog", "mouse_sensitivity",
	"repeat_place_time", "repeat_dig_time", "noclip", "free_move", "fog_start", "cinematic",
	"cinematic_camera_smoothing", "camera_smoothing", "invert_mouse",
	"enable_hotbar_mouse_wheel", "invert_hotbar_mouse_wheel", "pause_on_lost_focus"};

namespace
{

// A setting read as a number: text that is no number (also "nan") reads as
// 0, which the clamps then raise; infinities meet the clamps as they are.
f32 setting_number(const char *name)
{
	const f32 value = g_settings->getFloat(name);
	return std::isnan(value) ? 0.0f : value;
}

f32 clamped_setting(const char *name, f32 low, f32 high)
{
	const f32 value = setting_number(name);
	return value < low ? low : value > high ? high : value;
}

// Longer reasons are cut: the main menu shows the text in one dialog.
constexpr size_t k_max_denial_reason = 1024;

} // namespace

Game::Game(GameParts parts) : m_chat_log(g_logger), m_parts(std::move(parts))
{
	if (!m_parts.make_overlays)
		m_parts.make_overlays = [] { return std::make_unique<ProgramOverlays>(); };
	if (!m_parts.make_form_windows)
		m_parts.make_form_windows = [] { return std::make_unique<GameForms>(); };
	if (!m_parts.run_in_thread)
		m_parts.run_in_thread = [](std::function<void()> fn, const std::string &name) {
			return runInThread(std::move(fn), name);
		};
	if (!m_parts.make_frame_steps)
		m_parts.make_frame_steps = [] { return std::make_unique<ProgramFrameSteps>(); };
	m_game_ui = m_parts.make_overlays();
	m_game_formspec = m_parts.make_form_windows();
	m_steps = m_parts.make_frame_steps();
	if (!m_parts.lua_objects) {
		m_own_lua_objects = std::make_unique<ClientViewLuaObjects>(
				[this] { return m_steps ? m_steps->particleManager() : nullptr; });
		m_parts.lua_objects = m_own_lua_objects.get();
	}
}

Game::~Game()
{
	// Whatever start-up or shut-down left: a session that stopped half-way
	// is as safe to destroy as a whole one.
	releaseSceneObjects();
	delete m_client;
	m_client = nullptr;
	if (m_steps)
		m_steps->releaseAfterClient(*this);
	m_sound.reset();
	if (m_server) {
		// Only when the shut-down did not run: deleted here, on the main
		// thread, it still saves the world.
		delete m_server;
		m_server = nullptr;
	}
	m_textures.reset();
	m_texture_src = nullptr;
	delete m_shader_src;
	m_shader_src = nullptr;
	m_nodedef_manager.reset();
	m_itemdef_manager.reset();
	clearTextureNameCache();
	if (g_settings)
		g_settings->deregisterAllChangedCallbacks(this);
	if (m_rendering_engine)
		m_rendering_engine->finalize();
	m_paused_nodes.clear();
	m_hud_server_to_client = HudIdMap();
	m_game_formspec.reset();
	m_game_ui.reset();
	// m_chat_log leaves the logger as the last member goes.
}

void Game::watchSettings()
{
	for (const char *name : k_game_watched_settings)
		g_settings->registerChangedCallback(name, &Game::settingChangedCallback, this);
}

void Game::readSettings()
{
	const std::string level_name = g_settings->get("chat_log_level");
	LogLevel level = Logger::stringToLevel(level_name);
	if (level == LL_MAX) {
		warningstream << "Supplied unrecognized chat_log_level; showing none." << std::endl;
		level = LL_NONE;
	}
	m_chat_log_level = level;
	g_logger.removeOutput(&m_chat_log);
	if (level != LL_NONE)
		g_logger.addOutputMaxLevel(&m_chat_log, level);

	m_doubletap_jump = g_settings->getBool("doubletap_jump");
	m_toggle_sneak = g_settings->getBool("toggle_sneak_key");
	m_toggle_aux1 = g_settings->getBool("toggle_aux1_key");
	m_fog_enabled = g_settings->getBool("enable_fog");
	m_mouse_sensitivity = clamped_setting("mouse_sensitivity", 0.001f, 10.0f);
	m_repeat_place_time = clamped_setting("repeat_place_time", 0.16f, 2.0f);
	m_repeat_dig_time = clamped_setting("repeat_dig_time", 0.0f, 2.0f);
	m_noclip_setting = g_settings->getBool("noclip");
	m_free_move_setting = g_settings->getBool("free_move");
	const bool cinematic = g_settings->getBool("cinematic");
	m_camera_smoothing = setting_number(cinematic ? "cinematic_camera_smoothing" : "camera_smoothing");
	if (m_camera_smoothing < 0.0f)
		m_camera_smoothing = 0.0f;
	m_invert_mouse = g_settings->getBool("invert_mouse");
	m_hotbar_wheel_enabled = g_settings->getBool("enable_hotbar_mouse_wheel");
	m_hotbar_wheel_inverted = g_settings->getBool("invert_hotbar_mouse_wheel");
	m_pause_on_focus_loss = g_settings->getBool("pause_on_lost_focus");
}

void Game::settingChangedCallback(const std::string &, void *data)
{
	static_cast<Game *>(data)->readSettings();
}

f32 Game::serverStepLength(f32 fps)
{
	// Written so that "nan" lands on the slowest step, never on none.
	if (!(fps >= 1.0f))
		fps = 1.0f;
	if (fps > 60.0f)
		fps = 60.0f;
	return 1.0f / fps;
}

void Game::step(f32 dtime)
{
	if (m_server) {
		const bool unfocused = m_device && !m_device->isWindowFocused();
		const f32 fps = setting_number(
				unfocused && m_simple_singleplayer ? "fps_max_unfocused" : "fps_max");
		m_server->setStepSettings(Server::StepSettings{serverStepLength(fps), m_is_paused});
		m_server->step();
	}
	if (!m_is_paused && m_client)
		m_client->step(dtime);
}

std::string Game::accessDeniedMessage(const std::string &reason, Translations *translations)
{
	const std::wstring translated = translate_string(utf8_to_wide(reason), translations);
	std::string plain = unescape_enriched(wide_to_utf8(translated));
	if (plain.size() > k_max_denial_reason) {
		// Cut on a character boundary.
		size_t end = k_max_denial_reason;
		while (end > 0 && (static_cast<unsigned char>(plain[end]) & 0xC0) == 0x80)
			--end;
		plain.resize(end);
		plain += "...";
	}
	return fmtgettext("Access denied. Reason: %s", plain.c_str());
}

bool Game::checkConnection()
{
	if (!m_client || !m_client->accessDenied())
		return true;
	m_error_data->setError(accessDeniedMessage(m_client->accessDeniedReason(), &client_translations),
			m_client->reconnectRequested());
	return false;
}

void Game::showOverlayMessage(const char *msg, f32 dtime, int percent, f32 *indef_pos)
{
	if (!m_rendering_engine)
		return;
	// One line per change of screen, not per frame: enough to tell where a
	// start or a shut-down that hangs got to.
	const bool sliding = indef_pos != nullptr;
	if (m_last_overlay_message != msg || m_last_overlay_sliding != sliding) {
		infostream << "Game: load screen \"" << msg << "\"" << (sliding ? " with a sliding bar" : "")
				<< std::endl;
		m_last_overlay_message = msg;
		m_last_overlay_sliding = sliding;
	}
	m_rendering_engine->draw_load_screen(wstrgettext(msg), guienv, m_texture_src, dtime,
			percent, indef_pos);
}

bool Game::shouldShowTouchControls()
{
	if (!m_device || !m_device->supportsTouchEvents())
		return false;
	const std::string setting = g_settings->get("touch_controls");
	if (setting == "auto") {
		auto *receiver = dynamic_cast<MyEventReceiver *>(m_device->getEventReceiver());
		sanity_check(m_rendering_engine && receiver);
		return receiver->getLastPointerType() == PointerType::TOUCH;
	}
	return is_yes(setting);
}

void Game::startSound()
{
	if (g_sound_manager_singleton) {
		infostream << "Attempting to use OpenAL audio" << std::endl;
	} else {
		infostream << "Sound disabled." << std::endl;
		infostream << "Using dummy audio." << std::endl;
	}
	// The sounds a server sends decode into far more than their files: the
	// decoded samples count in the game's one account.
	m_sound = std::make_unique<GameSound>(&m_server_held);
	m_sound->startSoundMaker(m_nodedef_manager.get());
}

bool Game::startup(std::atomic<int> *kill, InputHandler *input,
		RenderingEngine *rendering_engine, GameStartData &start_data,
		GameErrorData &error_data, ChatBackend &chat_backend)
{
	m_kill = kill;
	m_input = input;
	m_rendering_engine = rendering_engine;
	m_error_data = &error_data;
	m_chat_backend = &chat_backend;
	m_simple_singleplayer = start_data.start_mode == 0;

	if (m_input)
		m_input->reloadKeybindings();

	m_device = RenderingEngine::get_raw_device();
	sanity_check(m_rendering_engine && m_device);
	m_driver = m_device->getVideoDriver();
	m_scene_manager = m_device->getSceneManager();

	if (m_driver)
		m_driver->setTextureCreationFlag(engine::video::ETCF_CREATE_MIP_MAPS,
				g_settings->getBool("mip_map"));

	m_time_from_last_punch = 10.0f;

	m_display_flags = GameDisplayFlags{};
	m_display_flags.show_chat = true;
	m_display_flags.show_hud = true;
	if (g_settings->getBool("show_debug")) {
		m_debug_state = 1;
		m_display_flags.show_minimal_debug = true;
	}
	m_first_loop_after_activation = true;

	client_translations.clear();

	m_textures = std::make_unique<GameTextures>(m_driver, &m_server_held);
	m_texture_src = m_textures->source();
	if (m_rendering_engine)
		m_rendering_engine->setGuiImageScaler(guiScalingResizeCached);
	showOverlayMessage("Loading...", 0, 0);
	m_shader_src = createShaderSource();
	m_textures->setShaderSource(m_shader_src);
	m_itemdef_manager = createItemDefManager();
	m_itemdef_manager->clear();
	m_nodedef_manager = createNodeDefManager();

	startSound();

	if (start_data.address.empty() && !startLocalServer(start_data))
		return false;

	if (!createClient(start_data))
		return false;

	m_steps->initializeRendering(*this);
	m_game_formspec->init(m_client, m_rendering_engine, m_input);
	return true;
}

bool Game::startLocalServer(GameStartData &start_data)
{
	showOverlayMessage("Creating server...", 0, 5);

	const std::string bind_text =
			m_simple_singleplayer ? "127.0.0.1" : g_settings->get("bind_address");
	Address bind_address(0u, start_data.udp_port);
	if (g_settings->getBool("ipv6_server"))
		bind_address = Address(static_cast<const IPv6AddressBytes *>(nullptr), start_data.udp_port);
	try {
		bind_address.Resolve(bind_text.c_str());
	} catch (const ResolveError &e) {
		warningstream << "Resolving bind address \"" << bind_text << "\" failed: " << e.what()
				<< " -- Listening on all addresses." << std::endl;
	}
	if (bind_address.isIPv6() && !g_settings->getBool("enable_ipv6")) {
		m_error_data->setError(fmtgettext("Unable to listen on %s because IPv6 is disabled",
				bind_address.serializeString().c_str()), false);
		return false;
	}

	UDPSocket socket;
	socket.Bind(bind_address);
	start_data.udp_port = socket.GetLocalAddress().getPort();

	m_server = new Server(start_data.world_spec.path, start_data.subgame,
			m_simple_singleplayer, std::move(socket), false);
	m_server->setShutdownErrorOut(&m_error_data->error_message);

	Server *server = m_server;
	std::unique_ptr<LambdaThread> thread;
	try {
		thread = m_parts.run_in_thread([server] {
			FileCache media_cache(getMediaCacheDir());
			start_local_server(*server, media_cache);
		}, "ServerStart");
	} catch (const std::runtime_error &e) {
		// Waiting on a thread that never ran would report the server as
		// started, and the client would wait on a port nobody serves.
		errorstream << e.what() << std::endl;
		throw ServerError("Could not start the server thread");
	}

	if (m_input)
		m_input->clear();
	bool ok = true;
	waitForHelper(std::move(thread), "Creating server...", 5, [&](bool device_runs) {
		if (!device_runs || (m_input && m_input->cancelPressed()))
			ok = false;
		return ok;
	});
	return ok;
}

void Game::waitForHelper(std::unique_ptr<LambdaThread> thread, const char *text, int percent,
		const std::function<bool(bool device_runs)> &keep_going)
{
	FpsControl fps_control;
	fps_control.reset();
	while (thread->isRunning()) {
		const bool going = keep_going(m_device->run());
		f32 dtime = 0.0f;
		fps_control.limit(m_device, &dtime);
		if (going)
			showOverlayMessage(text, dtime, percent);
		else
			showOverlayMessage("Shutting down...", dtime, 0, &m_shutdown_bar_position);
	}
	thread->rethrow();
	thread.reset();
}

void Game::releaseSceneObjects()
{
	if (m_steps)
		m_steps->releaseBeforeClient(*this);
	// The camera reads the client's map and environment when it goes: it
	// must go first.
	delete m_camera;
	m_camera = nullptr;
	if (m_clouds) {
		m_clouds->remove();
		m_clouds->drop();
		m_clouds = nullptr;
	}
	if (m_chat_console) {
		m_chat_console->remove();
		m_chat_console->drop();
		m_chat_console = nullptr;
	}
	if (m_sky) {
		// Shader setters made later must not reach a sky that is gone.
		if (m_steps)
			m_steps->setShaderSky(*this, nullptr);
		m_sky->remove();
		m_sky->drop();
		m_sky = nullptr;
	}
}

void Game::shutdown()
{
	m_game_ui->clearText();
	m_game_formspec->reset();

	while (!g_menumgr.m_stack.empty()) {
		engine::gui::IGUIElement *menu = g_menumgr.m_stack.front();
		menu->setVisible(false);
		g_menumgr.deletingMenu(menu);
		menu->remove();
	}

	if (g_touchcontrols && g_touchcontrols->isVisible())
		g_touchcontrols->hide();

	if (m_device && m_device->getCursorControl()) {
		m_device->getCursorControl()->setVisible(true);
		m_device->getCursorControl()->setRelativeMode(false);
	}

	releaseSceneObjects();

	if (m_shutdown_bar_position == 0.0f)
		showOverlayMessage("Shutting down...", 0, 0);

	if (m_chat_backend) {
		m_chat_backend->addMessage(L"", L"# Disconnected.");
		m_chat_backend->addMessage(L"", L"");
	}

	if (m_client) {
		m_client->Stop();
		delete m_client;
		m_client = nullptr;
	}
	m_steps->releaseAfterClient(*this);

	m_sound.reset();

	std::unique_ptr<LambdaThread> thread;
	try {
		thread = m_parts.run_in_thread([this] { stop_local_server(m_server); }, "ServerStop");
	} catch (const std::runtime_error &e) {
		// The world must still be saved: deleting the server here only
		// stops the load screen from moving meanwhile.
		errorstream << e.what() << "; deleting the server on the main thread" << std::endl;
		stop_local_server(m_server);
		return;
	}
	// The window closing changes nothing here: the wait lasts until the
	// world is saved.
	waitForHelper(std::move(thread), "Shutting down...", 0, [](bool) { return false; });
}

void the_game(std::atomic<int> *kill, InputHandler *input, RenderingEngine *rendering_engine,
		GameStartData &start_data, GameErrorData &error_data, ChatBackend &chat_backend,
		GameParts parts)
{
	Game game(std::move(parts));
	clearTextureNameCache();
	game.watchSettings();
	game.readSettings();

	std::string error_message;
	try {
		if (game.startup(kill, input, rendering_engine, start_data, error_data, chat_backend)) {
			error_data.joined = true;
			game.run();
		}
	} catch (const SerializationError &e) {
		error_message = strgettext("A serialization error occurred:") + "\n" + e.what() +
				"\n\n" +
				fmtgettext("The server is probably running a different version of %s.",
						"Ostravelund");
	} catch (const ServerError &e) {
		error_message = std::string("ServerError: ") + e.what();
	} catch (const ModError &e) {
		error_message = std::string("ModError: ") + e.what() +
				strgettext("\nCheck debug.txt for details.");
	} catch (const con::PeerNotFoundException &) {
		error_message = strgettext("Connection error (timed out?)");
	} catch (const ShaderException &e) {
		error_message = e.what();
	} catch (const SocketException &e) {
		error_message = e.what();
	}

	if (!error_message.empty()) {
		errorstream << error_message << std::endl;
		error_data.error_message = error_message;
	}

	game.shutdown();
}
