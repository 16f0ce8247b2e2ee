// Connecting to the server and waiting for its content behind the load
// screen, then making the client-side objects of the game.
#include <cmath>
#include <memory>

#include "base/chat/chat_backend.h"
#include "base/math/numeric.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/gettext.h"
#include "base/text/string.h"
#include "client/core/client.h"
#include "client/core/client_media_download.h"
#include "client/core/client_scripting.h"
#include "client/core/local_player.h"
#include "client/game/game_sound.h"
#include "client/game/game_textures.h"
#include "client/game/input_handler.h"
#include "client/game/launch_records.h"
#include "client/game/menu_manager.h"
#include "client/mesh/client_map.h"
#include "client/objects/camera.h"
#include "client/render/clouds.h"
#include "client/render/fps_control.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_setters.h"
#include "client/render/shader_source.h"
#include "client/render/sky.h"
#include "engine/device/EngineDevice.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/IVideoDriver.h"
#include "gui/fonts/font_engine.h"
#include "gui/fonts/nametag_fonts.h"
#include "gui/touch/touch_controls.h"
#include "gui/widgets/gui_chat_console.h"
#include "net/transport/address.h"
#include "net/transport/errors.h"
#include "play/game.h"

namespace
{

constexpr f32 k_fallback_delay = 1.8f;
constexpr f32 k_connect_timeout = 10.0f;

// The client's drawing hooks: the game's textures, and the load screen the
// client draws while it prepares the content.
class GameDrawingHooks : public ClientDrawingHooks
{
public:
	GameDrawingHooks(GameTextures *textures, Game *game) : m_textures(textures), m_game(game) {}
	void clearGuiScalingCache() override { m_textures->clearGuiScalingCache(); }
	void rebuildImagesAndTextures() override { m_textures->rebuildImagesAndTextures(); }
	void clearItemVisuals() override { m_game->m_steps->clearItemVisuals(); }
	void forceShadowMapUpdate() override { m_game->m_steps->forceShadowMapUpdate(); }
	void fillNodeVisuals(NodeDefManager *ndef, INodeVisualsClient *client,
			void *progress) override
	{
		m_textures->fillNodeVisuals(ndef, client, progress);
	}
	void drawLoadScreen(const std::wstring &text, float dtime, int percent) override
	{
		if (m_game->m_rendering_engine)
			m_game->m_rendering_engine->draw_load_screen(text, guienv, m_game->m_texture_src,
					dtime, percent);
	}

private:
	GameTextures *m_textures;
	Game *m_game;
};

} // namespace

bool Game::createClient(GameStartData &start_data)
{
	if (m_parts.create_client)
		return m_parts.create_client(*this, start_data);

	showOverlayMessage("Creating client...", 0, 10);
	m_draw_control = std::make_unique<MapDrawControl>();

	showOverlayMessage("Resolving address...", 0, 15);
	Address connect_address(0u, start_data.udp_port);
	Address fallback_address;
	try {
		connect_address.Resolve(start_data.address.c_str(), &fallback_address);
	} catch (const ResolveError &e) {
		m_error_data->error_message =
				fmtgettext("Couldn't resolve address: %s", e.what());
		errorstream << m_error_data->error_message << std::endl;
		return false;
	}
	if (connect_address.isAny()) {
		if (connect_address.isIPv6()) {
			IPv6AddressBytes loopback{};
			loopback.bytes[15] = 1;
			connect_address.setAddress(&loopback);
		} else {
			connect_address.setAddress(127, 0, 0, 1);
		}
	}
	fallback_address.setPort(connect_address.getPort());
	if (fallback_address.isValid()) {
		infostream << "Resolved two addresses for \"" << start_data.address
				<< "\" isIPv6[0]=" << connect_address.isIPv6()
				<< " isIPv6[1]=" << fallback_address.isIPv6() << std::endl;
	} else {
		infostream << "Resolved one address for \"" << start_data.address
				<< "\" isIPv6=" << connect_address.isIPv6() << std::endl;
	}

	m_client_drawing = std::make_unique<GameDrawingHooks>(m_textures.get(), this);
	ClientParts parts;
	parts.sound = m_sound ? m_sound->sound() : nullptr;
	parts.window_active = [this] { return m_device && m_device->isWindowActive(); };
	parts.drawing = m_client_drawing.get();
	parts.shader_source = m_shader_src;
	parts.events = m_sound ? m_sound->events() : nullptr;
	parts.lua_objects = m_parts.lua_objects;
	parts.media = m_textures.get();
	parts.held = &m_server_held;
	parts.textures = m_texture_src;
	parts.scene_manager = m_scene_manager;
	parts.draw_control = m_draw_control.get();
	parts.game_requests = g_gamecallback;
	if (m_parts.adjust_client_parts)
		m_parts.adjust_client_parts(parts);
	try {
		m_client = new Client(start_data.name.c_str(), start_data.password,
				m_itemdef_manager.get(), m_nodedef_manager.get(), std::move(parts),
				(ELoginRegister)start_data.allow_login_or_register);
	} catch (const BaseException &e) {
		m_error_data->error_message = fmtgettext("Error creating client: %s", e.what());
		errorstream << m_error_data->error_message << std::endl;
		return false;
	}

	try {
		m_client->migrateModStorage();
	} catch (const BaseException &e) {
		// The old files stay where they were; the user mends them and joins
		// again rather than play with client mod data missing.
		m_error_data->error_message = e.what();
		errorstream << m_error_data->error_message << std::endl;
		return false;
	}
	m_client->m_singleplayer_mode = m_simple_singleplayer;
	m_client->m_local_server = m_server != nullptr;
	m_client->setInternalServer(m_server != nullptr);
	// The screenshot key reads the frame back through it.
	m_client->setVideoDriver(m_driver);

	m_client->connect(connect_address, start_data.address);
	if (m_input)
		m_input->clear();

	if (!connectToServer(start_data, fallback_address))
		return false;

	bool aborted = false;
	if (!getServerContent(&aborted))
		return false;

	return setUpGame();
}

bool Game::connectToServer(GameStartData &start_data, const Address &fallback)
{
	bool connected = false;
	bool aborted = false;
	bool fallback_tried = false;
	f32 waited = 0.0f;
	try {
		FpsControl fps_control;
		fps_control.reset();
		while (m_device->run()) {
			f32 dtime = 0.0f;
			fps_control.limit(m_device, &dtime);
			step(dtime);

			if (m_client->getState() == LC_Init || m_client->getState() == LC_Ready) {
				connected = true;
				break;
			}
			if (!checkConnection())
				break;
			if (m_input && m_input->cancelPressed()) {
				infostream << "Connect aborted [Escape]" << std::endl;
				aborted = true;
				break;
			}
			if (m_kill && *m_kill) {
				infostream << "Connect aborted [signal]" << std::endl;
				aborted = true;
				break;
			}

			waited += dtime;
			if (!m_server) {
				if (waited > k_fallback_delay && !fallback_tried) {
					fallback_tried = true;
					if (m_client->getProtoVersion() == 0 && fallback.isValid()) {
						infostream << "Trying the second address" << std::endl;
						m_client->connect(fallback, start_data.address);
					}
				} else if (waited > k_connect_timeout) {
					m_error_data->error_message = strgettext("Connection timed out.");
					errorstream << m_error_data->error_message << std::endl;
					break;
				}
			}

			showOverlayMessage("Connecting to server...", dtime, 20);
		}
	} catch (const con::PeerNotFoundException &) {
		warningstream << "This should not happen. Please report a bug." << std::endl;
		return false;
	}

	if (!connected) {
		if (m_error_data->error_message.empty() && !aborted)
			m_error_data->setError(strgettext("Connection failed for unknown reason"), false);
		return false;
	}
	return true;
}

bool Game::getServerContent(bool *aborted)
{
	if (m_input)
		m_input->clear();
	FpsControl fps_control;
	fps_control.reset();
	ContentStallWatch stall;
	while (true) {
		if (!m_device->run()) {
			infostream << "Connect aborted [device]" << std::endl;
			*aborted = true;
			break;
		}
		f32 dtime = 0.0f;
		fps_control.limit(m_device, &dtime);
		step(dtime);

		// Before the content counts as complete: files that came together
		// may have finished the download and passed the join's limit in
		// one step.
		if (std::string reason = m_client->contentWaitFailure(stall, dtime); !reason.empty()) {
			m_error_data->error_message = reason;
			errorstream << reason << std::endl;
			break;
		}
		if (m_client->itemdefReceived() && m_client->nodedefReceived() &&
				!m_client->getMediaDownloader())
			return true;
		if (!checkConnection())
			break;
		if (m_client->getState() <= LC_Created) {
			m_error_data->error_message = strgettext("Client disconnected");
			errorstream << m_error_data->error_message << std::endl;
			break;
		}
		if (m_input && m_input->cancelPressed()) {
			infostream << "Connect aborted [Escape]" << std::endl;
			*aborted = true;
			break;
		}
		// A stop signal ends the wait like the window closing.
		if (m_kill && *m_kill) {
			infostream << "Connect aborted [signal]" << std::endl;
			*aborted = true;
			break;
		}

		if (!m_client->itemdefReceived()) {
			showOverlayMessage("Item definitions...", dtime, 25);
		} else if (!m_client->nodedefReceived()) {
			showOverlayMessage("Node definitions...", dtime, 30);
		} else {
			int received = 0, total = 0;
			u64 bytes = 0;
			const bool started = m_client->mediaReceiveProgress(received, total, bytes);
			const MediaProgressScreen screen =
					media_progress_screen(started, received, total, bytes);
			if (m_rendering_engine)
				m_rendering_engine->draw_load_screen(utf8_to_wide(screen.text), guienv,
						m_texture_src, dtime, screen.percent, nullptr,
						utf8_to_wide(screen.sub_text));
		}
	}
	return false;
}

bool Game::setUpGame()
{
	const auto crack = m_texture_src->getTextureDimensions("crack_anylength.png");
	m_crack_frame_count = crack_frame_count(crack.Width, crack.Height);
	// Without it every crack would draw the dummy image of a missing file.
	m_crack_texture_known = m_texture_src->isKnownSourceImage("crack_anylength.png");
	if (!m_crack_texture_known)
		warningstream << "Game: the textures have no \"crack_anylength.png\"; digging shows no crack"
				<< std::endl;

	m_steps->addGlobalShaderSetters(*this);
	m_shader_src->addShaderUniformSetterFactory(std::make_unique<FogShaderUniformSetterFactory>());
	m_steps->prepareShadows(*this);

	m_client->afterContentReceived();
	m_client->loadSSCSM();

	// The program's font engine; a session without one (a test's) has the
	// window's built-in font.
	if (!m_nametag_fonts && g_fontengine)
		m_nametag_fonts = std::make_unique<FontEngineNametagFonts>(*g_fontengine);
	if (!m_nametag_fonts)
		m_nametag_fonts = std::make_unique<BuiltInNametagFonts>(
				guienv ? guienv : m_device->getGUIEnvironment());
	WieldedItemFactory make_wielded_item = m_parts.make_wielded_item;
	if (!make_wielded_item)
		make_wielded_item = [this](engine::scene::ISceneManager *wield_scene) {
			return m_steps->makeWieldedItem(*this, wield_scene);
		};
	m_camera = new Camera(*m_draw_control, m_client, m_rendering_engine, std::move(make_wielded_item),
			m_nametag_fonts.get());
	if (m_client->modsLoaded() && m_client->getScript()) {
		// The game made its own when the test's parts brought none.
		m_client->getScript()->on_camera_ready(m_parts.lua_objects, m_camera);
	}

	// The player may turn clouds off; every user of the clouds allows none.
	if (g_settings->getBool("enable_clouds"))
		m_clouds = new Clouds(m_scene_manager, m_shader_src, -1, myrand());
	m_sky = new Sky(-1, m_scene_manager, m_texture_src, m_shader_src);
	m_steps->setShaderSky(*this, m_sky);

	m_game_ui->init();
	m_chat_backend->clearRecentChat();
	m_chat_backend->applySettings();
	// Outside the launcher (a test's session) the window's own GUI serves.
	engine::gui::IGUIEnvironment *gui = guienv ? guienv : m_device->getGUIEnvironment();
	m_chat_console = new GUIChatConsole(gui, gui->getRootGUIElement(), -1, m_chat_backend,
			m_client, &g_menumgr);
	if (shouldShowTouchControls())
		g_touchcontrols = new TouchControls(m_device, m_texture_src);

	const char *driver_name = m_driver ? m_driver->getName() : "";
	m_window_caption = game_window_caption(m_simple_singleplayer, driver_name);
	m_device->setWindowCaption(utf8_to_wide(m_window_caption).c_str());

	if (LocalPlayer *player = m_client->getEnv().getLocalPlayer()) {
		player->hurt_tilt_timer = 0.0f;
		player->hurt_tilt_strength = 0.0f;
	}

	m_steps->makeHud(*this);

	m_minimap = m_client->getMinimap();
	if (m_minimap && m_client->modsLoaded() && m_client->getScript()) {
		m_client->getScript()->on_minimap_ready(m_parts.lua_objects, m_minimap);
	}
	return true;
}
