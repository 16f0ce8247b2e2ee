// One game session on the client's main thread: start-up (textures,
// shaders, definitions, sound, a server of our own when hosting), the frame
// loop, and a shut-down in a fixed order that leaves the world saved and no
// thread behind. the_game is what the launcher calls for every launch.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/system/held_bytes.h"
#include "base/system/types.h"
#include "base/text/quicktune_shortcutter.h"
#include "client/core/client_event.h"
#include "client/core/client_dynamic_info.h"
#include "client/core/server_data_limits.h"
#include "client/game/game_helpers.h"
#include "engine/core/rect.h"
#include "play/game_frame.h"
#include "play/game_hud_sky.h"

namespace engine
{
class EngineDevice;
namespace video
{
class IVideoDriver;
}
namespace scene
{
class ISceneManager;
}
} // namespace engine

class Camera;
class ChatBackend;
class EnrichedString;
class Client;
class ClientDrawingHooks;
class ClientLuaObjects;
class NametagFonts;
class WieldedItemView;
struct ClientParts;
class Address;
class Clouds;
class GUIChatConsole;
class Minimap;
class FpsControl;
class ProfilerGraph;
class Sky;
struct MapDrawControl;
class GameSound;
class GameTextures;
class InputHandler;
class IWritableItemDefManager;
class IWritableShaderSource;
class IWritableTextureSource;
class NodeDefManager;
class RenderingEngine;
class Server;
class Translations;
struct GameErrorData;
struct GameStartData;

// What the HUD and its text overlays show; the game's start sets them.
struct GameDisplayFlags
{
	bool show_chat = false;
	bool show_hud = false;
	bool show_minimal_debug = false;
	bool show_basic_debug = false;
	bool show_profiler_graph = false;
};

// The game's text overlays, as start-up and shut-down use them.
class GameOverlays
{
public:
	virtual ~GameOverlays() = default;
	virtual void clearText() = 0;
	// Once the content is in, before the chat console is made.
	virtual void init() {}
	// Empties the info line; once per frame.
	virtual void clearInfoText() {}
	// The profiler page was refreshed.
	virtual void updateProfiler() {}
	// What the player points at describes itself here.
	virtual void setInfoText(const std::wstring &text) {}

	// Once per frame after the world moved: the debug lines, the info
	// and status texts, and which of them show.
	virtual void update(Game &game, const RunStats &stats, const CameraOrientation &view,
			f32 dtime) {}
	virtual void setChatText(const EnrichedString &text, u32 recent_count) {}
	virtual void updateChatSize() {}
	// Where the HUD drew the minimap this frame (empty: nowhere); the chat
	// keeps clear of it.
	virtual void keepChatClearOf(const core::rect<s32> &area) {}
	virtual void showStatusText(const std::wstring &text) {}
	void showTranslatedStatusText(const char *text);
	// The keys' toggles; they change the game's display flags.
	void toggleHud(GameDisplayFlags &flags);
	void toggleChat(GameDisplayFlags &flags, bool chat_allowed);
	// Shows the next profiler page, or none after the last.
	virtual void toggleProfiler() {}
};

// The game's form windows (server forms, inventory, pause menu).
class GameFormWindows
{
public:
	virtual ~GameFormWindows() = default;
	virtual void init(Client *client, RenderingEngine *rendering_engine, InputHandler *input) = 0;
	// Closes and releases an open window.
	virtual void reset() = 0;
	// Once per frame: false when the player asked to disconnect.
	virtual bool handleCallbacks() { return true; }
	virtual void showPauseMenu() {}

	// The server's shown forms. The text becomes the inventory's form
	// (opening it); a form by name, or with an empty text the top menu
	// closes (any, or the one of that name); the client mods' and the
	// pause menu's forms; the death screen of older servers. The program's
	// windows (GameForms) show them all; a test's may show none.
	virtual void showPlayerInventory(const std::string *formspec) {}
	virtual void showFormSpec(const std::string &formspec, const std::string &formname) {}
	virtual void showCSMFormSpec(const std::string &formspec, const std::string &formname) {}
	virtual void showPauseMenuFormSpec(const std::string &formspec, const std::string &formname) {}
	virtual void showDeathFormspecLegacy() {}
	// A node's form from its metadata; it closes once the metadata loses
	// its form.
	virtual void showNodeFormspec(const std::string &formspec, v3s16 p) {}
	// Once per frame: releases closed menus, closes stale node forms.
	virtual void update() {}
	virtual void disableDebugView() {}
};

class Game;

// Where a session's parts come from. Every empty member takes the
// program's own; tests hand in recording ones.
struct GameParts
{
	std::function<std::unique_ptr<GameOverlays>()> make_overlays;
	std::function<std::unique_ptr<GameFormWindows>()> make_form_windows;
	// Connecting and loading; false ends the start (the reason, if any, is
	// in the error record).
	std::function<bool(Game &game, GameStartData &start)> create_client;
	// The frame loop.
	std::function<void(Game &game)> run;
	// "ServerStart" and "ServerStop" start through this; the program's
	// is runInThread.
	std::function<std::unique_ptr<LambdaThread>(std::function<void()>, const std::string &)> run_in_thread;
	// The set-up and frame steps other parts of the game fill; the
	// program's logs each missing step once and skips it.
	std::function<std::unique_ptr<GameFrameSteps>()> make_frame_steps;
	// The Lua objects client-side mods reach the camera and minimap
	// through (not owned); null: they are not made.
	ClientLuaObjects *lua_objects = nullptr;
	// The camera's wielded item; empty: the frame steps make it.
	std::function<std::unique_ptr<WieldedItemView>(engine::scene::ISceneManager *)>
			make_wielded_item;
	// Tests change the parts the client is made with here.
	std::function<void(ClientParts &parts)> adjust_client_parts;
};

class Game
{
public:
	explicit Game(GameParts parts = {});
	~Game();
	Game(const Game &) = delete;
	Game &operator=(const Game &) = delete;

	// Start-up up to the frame loop; false when the session must end
	// (the reason, if any, is in the error record).
	bool startup(std::atomic<int> *kill, InputHandler *input,
			RenderingEngine *rendering_engine, GameStartData &start_data,
			GameErrorData &error_data, ChatBackend &chat_backend);
	void run();
	void shutdown();

	// Makes the client, connects and waits for the content behind the
	// load screen, then builds the client-side objects. False when the
	// session must end (the reason, if any, is in the error record).
	bool createClient(GameStartData &start_data);

	// Registers the change callback for every watched setting; the
	// destructor removes them all.
	void watchSettings();
	void readSettings();
	static void settingChangedCallback(const std::string &name, void *data);
	void step(f32 dtime);
	// False after the server denied access, with the message and the
	// reconnect flag stored.
	bool checkConnection();
	void showOverlayMessage(const char *msg, f32 dtime, int percent, f32 *indef_pos = nullptr);
	bool shouldShowTouchControls();

	// The local server's step length for a frame rate setting: 1/60 s to
	// 1 s, never zero, whatever the setting holds.
	static f32 serverStepLength(f32 fps);
	// The text of an access denial: markup translated, colours removed,
	// bounded.
	static std::string accessDeniedMessage(const std::string &reason, Translations *translations);

	// One frame's steps of the loop, as run() calls them.
	void updateClientInfo(f32 dtime);
	// The frame time average and jitter the debug line shows.
	void updateRunStats(RunStats &stats, f32 dtime);
	void advanceInteractTimers(f32 dtime);
	void updateProfilerOutput(const FpsControl &frame, const RunStats &stats, f32 dtime);
	void refreshCameraOffset();
	void updateTouchControlsPresence();
	void refreshPauseState();
	void processClientEvents(CameraOrientation &view_target);

	// The game's side of the client's events, by ClientEventType.
	using ClientEventHandler = void (Game::*)(ClientEvent *event, CameraOrientation *cam);
	static const ClientEventHandler clientEventHandler[CLIENT_EVENT_TYPE_COUNT];
	void handleClientEvent_None(ClientEvent *event, CameraOrientation *cam);
	void handleClientEvent_PlayerDamage(ClientEvent *event, CameraOrientation *cam);
	void handleClientEvent_PlayerForceMove(ClientEvent *event, CameraOrientation *cam);
	void handleClientEvent_DeathscreenLegacy(ClientEvent *event, CameraOrientation *cam);
	void handleClientEvent_ShowFormSpec(ClientEvent *event, CameraOrientation *cam);
	void handleClientEvent_ShowCSMFormSpec(ClientEvent *event, CameraOrientation *cam);
	void handleClientEvent_ShowPauseMenuFormSpec(ClientEvent *event, CameraOrientation *cam);
	void handleClientEvent_HandleParticleEvent(ClientEvent *event, CameraOrientation *cam);
	void handleClientEvent_OverrideDayNightRatio(ClientEvent *event, CameraOrientation *cam);
	void handleClientEvent_UpdateCamera(ClientEvent *event, CameraOrientation *cam);
	// The server's HUD elements, sky and clouds (game_hud_sky.h).
	void handleClientEvent_HudAdd(ClientEvent *event, CameraOrientation *cam);
	void handleClientEvent_HudRemove(ClientEvent *event, CameraOrientation *cam);
	void handleClientEvent_HudChange(ClientEvent *event, CameraOrientation *cam);
	void handleClientEvent_SetSky(ClientEvent *event, CameraOrientation *cam);
	void handleClientEvent_SetSun(ClientEvent *event, CameraOrientation *cam);
	void handleClientEvent_SetMoon(ClientEvent *event, CameraOrientation *cam);
	void handleClientEvent_SetStars(ClientEvent *event, CameraOrientation *cam);
	void handleClientEvent_CloudParams(ClientEvent *event, CameraOrientation *cam);
	// HUD elements refused this game for being past the limit.
	u32 m_hud_adds_refused = 0;
	// Says once a game that the HUD's texts found no room.
	void warnHudTextRefused(u32 refusals_before);
	void pushProfilerGraph(ProfilerGraph &graph);
	// Whether the loop may run another frame.
	bool loopMayContinue();

	// What the key actions and the frame's input reach of the game. Each
	// toggle stores its setting or display state and tells the player in
	// the status line.
	void dropWieldedItem(bool single_item);
	void openConsole(f32 scale, const wchar_t *line);
	void toggleAutoforward();
	void toggleFreeMove();
	void toggleFreeMoveAlt();
	void togglePitchMove();
	void toggleFast();
	void toggleNoClip();
	void toggleCinematic();
	void toggleBlockBounds();
	void toggleMinimap(bool shift_pressed);
	void toggleFog();
	void toggleUpdateCamera();
	void updateCameraMode();
	void toggleDebug();
	void increaseViewRange();
	void decreaseViewRange();
	void toggleFullViewRange();
	void checkZoomEnabled();
	void quicktuneNext();
	void quicktunePrev();
	void quicktuneInc();
	void quicktuneDec();
	// The hotbar's size: "main" and the HUD's item count, 0 without "main".
	u16 hotbarSize() const;
	bool m_game_focused = false;

	// The members other parts of the game reach, under their shared names.
	u32 m_crack_frame_count = 0;
	// The crack image exists: a dig shows its stages.
	bool m_crack_texture_known = true;
	std::unique_ptr<MapDrawControl> m_draw_control;
	Camera *m_camera = nullptr;
	Clouds *m_clouds = nullptr;
	Sky *m_sky = nullptr;
	GUIChatConsole *m_chat_console = nullptr;
	Minimap *m_minimap = nullptr;
	std::unique_ptr<GameFrameSteps> m_steps;
	// The program's maker of the client mods' Lua objects, when the parts
	// brought none.
	std::unique_ptr<ClientLuaObjects> m_own_lua_objects;
	ClientDynamicInfo m_client_info;
	f32 m_client_info_timer = 0.0f;
	GameRunState m_run_state;
	JitterStats m_jitter;
	f32 m_profiler_interval_acc = 0.0f;
	bool m_camera_offset_changed = false;
	v3s16 m_camera_offset;
	bool m_touch_simulate_aux1 = false;
	// What the window's title was set to.
	std::string m_window_caption;
	InputHandler *m_input = nullptr;
	// What the server makes this game hold over the session: the media
	// the client keeps and its transfers, the images and textures the
	// texture source keeps, and the sounds decoded on the sound thread, in
	// one account. Declared before all three, so that it outlives what is
	// charged to it.
	HeldBytesAccount m_server_held{server_limits::k_session_held_bytes};
	Client *m_client = nullptr;
	Server *m_server = nullptr;
	std::unique_ptr<GameTextures> m_textures;
	IWritableTextureSource *m_texture_src = nullptr;
	IWritableShaderSource *m_shader_src = nullptr;
	std::unique_ptr<IWritableItemDefManager> m_itemdef_manager;
	std::unique_ptr<NodeDefManager> m_nodedef_manager;
	// The sound manager, the sound maker and the game event bus.
	std::unique_ptr<GameSound> m_sound;
	ChatBackend *m_chat_backend = nullptr;
	CaptureLogOutput m_chat_log;
	std::unique_ptr<GameOverlays> m_game_ui;
	GameDisplayFlags m_display_flags;
	std::unique_ptr<GameFormWindows> m_game_formspec;
	HudIdMap m_hud_server_to_client;
	std::vector<PausedNode> m_paused_nodes;
	// The quick-tune keys' selection and last message.
	QuicktuneShortcutter m_quicktune;
	bool m_camera_update_disabled = false;
	s32 m_debug_state = 0;
	f32 m_time_from_last_punch = 0.0f;
	engine::EngineDevice *m_device = nullptr;
	RenderingEngine *m_rendering_engine = nullptr;
	engine::video::IVideoDriver *m_driver = nullptr;
	engine::scene::ISceneManager *m_scene_manager = nullptr;
	std::atomic<int> *m_kill = nullptr;
	GameErrorData *m_error_data = nullptr;
	bool m_simple_singleplayer = false;
	bool m_is_paused = false;
	bool m_first_loop_after_activation = false;
	f32 m_shutdown_bar_position = 0.0f;

	// The settings cache.
	bool m_doubletap_jump = false;
	bool m_toggle_sneak = false;
	bool m_toggle_aux1 = false;
	bool m_fog_enabled = false;
	f32 m_mouse_sensitivity = 0.0f;
	f32 m_repeat_place_time = 0.0f;
	f32 m_repeat_dig_time = 0.0f;
	bool m_noclip_setting = false;
	bool m_free_move_setting = false;
	f32 m_camera_smoothing = 0.0f;
	bool m_invert_mouse = false;
	bool m_hotbar_wheel_enabled = false;
	bool m_hotbar_wheel_inverted = false;
	bool m_pause_on_focus_loss = false;
	LogLevel m_chat_log_level = LL_NONE;

private:
	bool connectToServer(GameStartData &start_data, const Address &fallback);
	bool getServerContent(bool *aborted);
	bool setUpGame();
	// Camera, clouds, chat console and sky, before the client goes.
	void releaseSceneObjects();
	void startSound();
	bool startLocalServer(GameStartData &start_data);
	// Draws the load screen while the helper runs, then rethrows what it
	// threw and joins it. keep_going is asked each frame; once false the
	// text turns to "Shutting down..." with the sliding bar. The device
	// runs every frame, so window events keep flowing.
	void waitForHelper(std::unique_ptr<LambdaThread> thread, const char *text, int percent,
			const std::function<bool(bool device_runs)> &keep_going);

	GameParts m_parts;
	std::unique_ptr<ClientDrawingHooks> m_client_drawing;
	std::unique_ptr<NametagFonts> m_nametag_fonts;
	std::string m_last_overlay_message;
	bool m_last_overlay_sliding = false;
};

// The settings whose change the game reads again at once.
extern const char *const k_game_watched_settings[18];

void the_game(std::atomic<int> *kill, InputHandler *input,
		RenderingEngine *rendering_engine, GameStartData &start_data,
		GameErrorData &error_data, ChatBackend &chat_backend, GameParts parts = {});
