// Digging and placing live: the program as a dedicated server with our game
// and a world mod of known nodes, a whole game session over the null driver
// joining it on 127.0.0.1, and the interaction step on the real client with
// the ray aimed from the player's place. The server's callbacks, the client
// map and the blocks in map.sqlite (read with the sqlite3 tool) must agree
// with what the client predicted.
#include "play/game_interact.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

#include "base/chat/chat_backend.h"
#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/game/input_handler.h"
#include "client/game/launch_records.h"
#include "client/game/menu_manager.h"
#include "client/render/rendering_engine.h"
#include "client/sound/sound_singleton.h"
#include "engine/video/null_driver.h"
#include "play/game.h"
#include "play/game_interact_client.h"
#include "tests/play/game_client_reads.h"
#include "tests/support/alone_in_process.h"
#include "tests/support/global_settings.h"
#include "tests/support/live_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/stored_blocks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windowless_device.h"

using namespace vxtest;
using namespace engine;

namespace
{

class InteractDevice : public vxtest::WindowlessDevice
{
public:
	explicit InteractDevice(const SEngineCreationParameters &params) : WindowlessDevice(params)
	{
		useNullDriver(true, core::dimension2d<u32>(640, 480));
	}
};

// The dig and place keys as the test holds them.
class HeldKeys : public InputHandler
{
public:
	float getAxisValue(uint32_t key) const override { return down.count(key) ? 1.0f : 0.0f; }
	bool wasKeyDown(uint32_t key) override { return was_down.erase(key) > 0; }
	bool wasKeyPressed(uint32_t key) override { return pressed.count(key) > 0; }
	bool wasKeyReleased(uint32_t key) override { return released.count(key) > 0; }
	bool cancelPressed() override { return false; }
	void clearWasKeyPressed() override { pressed.clear(); }
	void clearWasKeyReleased() override { released.clear(); }
	core::vector2d<s32> getMousePos() override { return {0, 0}; }
	void setMousePos(s32, s32) override {}
	core::vector2d<s32> getMouseMovement() override { return {0, 0}; }
	s32 getMouseWheel() override { return 0; }

	void press(uint32_t key)
	{
		down.insert(key);
		pressed.insert(key);
		was_down.insert(key);
	}
	void release(uint32_t key)
	{
		down.erase(key);
		released.insert(key);
	}

	std::set<uint32_t> down, pressed, released, was_down;
};

class QuietOverlays : public GameOverlays
{
public:
	void clearText() override {}
};

class QuietForms : public GameFormWindows
{
public:
	void init(Client *, RenderingEngine *, InputHandler *) override {}
	void reset() override {}
};

// The camera is not placed by the frame yet: the ray starts at the middle
// of the node in front of the player's feet and runs along +Z. The swing
// goes to the game's camera only when asked (its punch sounds the dig).
class AimedSession : public ClientInteractionSession
{
public:
	AimedSession(Game &game, bool swing) : ClientInteractionSession(game, nullptr), m_swing(swing)
	{
	}
	CameraMode cameraMode() override { return CAMERA_MODE_FIRST; }
	v3f cameraPosition() override { return player()->getPosition() + v3f(0, 5, 0); }
	v3f cameraDirection() override { return v3f(0, 0, 1); }
	v3f headPosition() override { return cameraPosition(); }
	void setDigging(s32 button) override
	{
		if (m_swing)
			ClientInteractionSession::setDigging(button);
	}

private:
	bool m_swing;
};

// With swing, the camera steps its swing every frame (nothing else of the
// frame's camera): the punch events the sounds hang on.
class LiveSteps : public GameFrameSteps
{
public:
	LiveSteps(HeldKeys &keys, std::function<void(Game &)> &on_frame, bool swing) :
			m_keys(keys), m_on_frame(on_frame), m_swing(swing)
	{
	}
	void addGlobalShaderSetters(Game &) override {}
	void prepareShadows(Game &) override {}
	void makeHud(Game &) override {}
	void handleFrameInput(Game &game, f32) override { m_on_frame(game); }
	void updateViewDirection(Game &, CameraOrientation &, f32) override {}
	void fillPlayerControl(Game &, const CameraOrientation &) override {}
	void applyPrivilegeLimits(Game &) override {}
	void updateFrameCamera(Game &game, f32 dtime) override
	{
		if (m_swing && game.m_camera)
			game.m_camera->step(dtime);
	}
	void updateSoundListener(Game &, f32) override {}
	void processPlayerInteraction(Game &game, f32 dtime) override
	{
		if (!game.m_client->getEnv().getLocalPlayer())
			return;
		if (!interaction) {
			m_session = std::make_unique<AimedSession>(game, m_swing);
			interaction = std::make_unique<GameInteraction>(*m_session, m_keys, game.m_run_state);
		}
		interaction->processPlayerInteraction(dtime);
	}
	void updateFrame(Game &, ProfilerGraph &, RunStats &, f32, const CameraOrientation &) override
	{
	}

	std::unique_ptr<GameInteraction> interaction;

private:
	HeldKeys &m_keys;
	std::function<void(Game &)> &m_on_frame;
	bool m_swing;
	std::unique_ptr<AimedSession> m_session;
};

// A whole game session as "name" against the server, its frames driven by
// on_frame, until killed is set.
void play_live(LiveServer &server, const char *name, HeldKeys &keys,
		std::function<void(Game &)> &on_frame, std::atomic<int> &killed, GameErrorData &error,
		bool swing = false)
{
	TempDir user;
	const std::string saved_share = porting::path_share, saved_user = porting::path_user,
			  saved_cache = porting::path_cache;
	porting::path_share = VX_SOURCE_DIR;
	porting::path_user = user.path();
	porting::path_cache = user.path() + "/cache";
	g_settings->set("mesh_generation_threads", "1");
	MainGameCallback callback;
	g_gamecallback = &callback;
	auto rendering = std::make_unique<RenderingEngine>(nullptr,
			[&](const SEngineCreationParameters &p) { return new InteractDevice(p); });

	GameParts parts;
	parts.make_overlays = [] { return std::make_unique<QuietOverlays>(); };
	parts.make_form_windows = [] { return std::make_unique<QuietForms>(); };
	parts.make_frame_steps = [&] { return std::make_unique<LiveSteps>(keys, on_frame, swing); };

	GameStartData start;
	const std::string game_path = std::string(VX_SOURCE_DIR) + "/games/stonefield";
	start.subgame = SubgameSpec("stonefield", game_path, game_path + "/mods");
	start.address = "127.0.0.1";
	start.udp_port = server.port;
	start.name = name;
	start.start_mode = 2;
	ChatBackend chat;
	the_game(&killed, &keys, rendering.get(), start, error, chat, parts);

	g_gamecallback = nullptr;
	rendering.reset();
	porting::path_share = saved_share;
	porting::path_user = saved_user;
	porting::path_cache = saved_cache;
}

// Known nodes around the spawn, a pick of range 5 digging "cracky" 1 in
// 0.2 s, a wallmounted torch, and a line in the log for every dig and place.
const char *const k_interact_mod = R"(
local function at(p) return p.x .. "," .. p.y .. "," .. p.z end
core.register_node("itest:solid", {tiles = {"sf_base_cobble.png"}})
core.register_node("itest:quick", {tiles = {"sf_base_cobble.png"}, groups = {cracky = 1}})
core.register_node("itest:torch", {
	drawtype = "torchlike", paramtype = "light", paramtype2 = "wallmounted",
	walkable = false, tiles = {"sf_base_cobble.png"}, groups = {dig_immediate = 3},
})
core.register_tool("itest:pick", {
	range = 5,
	tool_capabilities = {full_punch_interval = 1,
		groupcaps = {cracky = {times = {[1] = 0.2}, uses = 0, maxlevel = 1}}},
})
core.register_on_dignode(function(pos, oldnode)
	core.log("action", "itest dug " .. oldnode.name .. " at " .. at(pos))
end)
core.register_on_placenode(function(pos, newnode)
	core.log("action", "itest placed " .. newnode.name .. " at " .. at(pos) ..
		" param2=" .. newnode.param2)
end)
core.register_on_joinplayer(function(player)
	core.emerge_area({x = -8, y = -8, z = -8}, {x = 8, y = 8, z = 8}, function(_, _, remaining)
		if remaining > 0 then return end
		for x = -2, 2 do
			for z = -2, 5 do core.set_node({x = x, y = 0, z = z}, {name = "itest:solid"}) end
		end
		core.set_node({x = 0, y = 1, z = 3}, {name = "itest:quick"})
		core.set_node({x = 0, y = 1, z = 4}, {name = "itest:solid"})
		player:set_pos({x = 0, y = 0.5, z = 0})
		local inv = player:get_inventory()
		inv:set_stack("main", 1, "itest:pick")
		inv:set_stack("main", 2, "itest:torch 5")
		core.log("action", "itest ready")
	end)
end)
)";

TEST(GameInteractLive, DigsAndPlacesOnTheServer)
{
	if (!have_sqlite3_tool())
		GTEST_SKIP() << "the sqlite3 tool is not installed";
	sockets_init();
	GlobalSettings settings;
	LiveServer server;
	server.addWorldMod("itest", k_interact_mod);
	ASSERT_TRUE(server.startWorld("mg_name = singlenode\nserver_map_save_interval = 0.2\n"
			"default_privs = interact, shout\n"));
	const std::string map_path = server.user.path() + "/worlds/w/map.sqlite";

	HeldKeys keys;
	LogCapture client_info(LL_INFO);
	std::function<void(Game &)> on_frame;

	enum Stage
	{
		WaitForWorld,
		Dig,
		WaitForStoredDig,
		Wield,
		Place,
		WaitForStoredPlace,
		Done,
	};
	Stage stage = WaitForWorld;
	std::string before;
	std::string after_dig;
	u8 predicted_param2 = 255;
	int frames = 0, stage_frames = 0;
	std::atomic<int> killed{0};
	auto next = [&](Stage s) {
		stage = s;
		stage_frames = 0;
	};
	on_frame = [&](Game &game) {
		++frames;
		++stage_frames;
		if (frames > 3000) { // about 50 s at 60 frames a second
			ADD_FAILURE() << "stuck at stage " << stage;
			killed = 1;
			return;
		}
		switch (stage) {
		case WaitForWorld:
			if (client_node(game, v3s16(0, 1, 3)) == "itest:quick" &&
					inventory_holds(game, "itest:pick") && server.logHolds("itest ready") &&
					stage_frames % 20 == 0) {
				// The block as stored once the mod's nodes are in it.
				const std::string blob = stored_block(map_path);
				if (!blob.empty() && stored_node(blob, v3s16(0, 1, 3)).first == "itest:quick") {
					before = blob;
					keys.press(KeyType::DIG);
					next(Dig);
				}
			}
			break;
		case Dig:
			if (server.logHolds("itest dug itest:quick at 0,1,3")) {
				keys.release(KeyType::DIG);
				next(WaitForStoredDig);
			}
			break;
		case WaitForStoredDig:
			if (stage_frames % 20 == 0) {
				// The save and the inventory message travel apart: the
				// dug item may reach the client a frame after the block
				// is on disk.
				const std::string blob = stored_block(map_path);
				if (!blob.empty() && blob != before && inventory_holds(game, "itest:quick")) {
					after_dig = blob;
					EXPECT_EQ(client_node(game, v3s16(0, 1, 3)), "air");
					next(Wield);
				}
			}
			break;
		case Wield:
			if (stage_frames == 1) {
				game.m_client->getEnv().getLocalPlayer()->setWieldIndex(1);
				game.m_client->setPlayerItem(1);
			}
			if (stage_frames == 30) {
				keys.press(KeyType::PLACE);
				next(Place);
			}
			break;
		case Place:
			if (stage_frames == 1) {
				// Predicted in the frame of the press, before the server
				// answers.
				keys.release(KeyType::PLACE);
				EXPECT_EQ(client_node(game, v3s16(0, 1, 3), &predicted_param2), "itest:torch");
			}
			if (server.logHolds("itest placed itest:torch at 0,1,3"))
				next(WaitForStoredPlace);
			break;
		case WaitForStoredPlace:
			if (stage_frames % 20 == 0) {
				const std::string blob = stored_block(map_path);
				if (!blob.empty() && blob != after_dig &&
						stored_node(blob, v3s16(0, 1, 3)).first == "itest:torch") {
					EXPECT_EQ(stored_node(blob, v3s16(0, 1, 3)).second, predicted_param2);
					next(Done);
					killed = 1;
				}
			}
			break;
		case Done:
			break;
		}
	};

	GameErrorData error;
	play_live(server, "digger", keys, on_frame, killed, error);

	EXPECT_EQ(stage, Done) << server.logText();
	EXPECT_EQ(error.error_message, "");
	// The wall's -Z face: wallmounted 4.
	EXPECT_EQ(predicted_param2, 4);
	EXPECT_TRUE(client_info.contains("Started digging"));
	EXPECT_TRUE(client_info.contains("Digging completed"));
	EXPECT_TRUE(server.logHolds("itest placed itest:torch at 0,1,3 param2=4"));
}

// Our game's stone in front of the player on a cobble floor with cobble
// behind it to build against, and the stone pickaxe in hand.
const char *const k_dig_sound_mod = R"(
core.register_on_joinplayer(function(player)
	core.emerge_area({x = -8, y = -8, z = -8}, {x = 8, y = 8, z = 8}, function(_, _, remaining)
		if remaining > 0 then return end
		for x = -2, 2 do
			for z = -2, 5 do core.set_node({x = x, y = 0, z = z}, {name = "sf_base:cobble"}) end
		end
		core.set_node({x = 0, y = 1, z = 3}, {name = "sf_base:stone"})
		core.set_node({x = 0, y = 1, z = 4}, {name = "sf_base:cobble"})
		player:set_pos({x = 0, y = 0.5, z = 0})
		player:get_inventory():set_stack("main", 1, "sf_base:pick_stone")
		core.log("action", "stest ready")
	end)
end)
core.register_on_dignode(function(pos, oldnode)
	core.log("action", "stest dug " .. oldnode.name)
end)
core.register_on_placenode(function(pos, newnode)
	core.log("action", "stest placed " .. newnode.name)
end)
)";

// The server on a world with the sound mod.
bool start_dig_sound_world(LiveServer &server)
{
	server.addWorldMod("stest", k_dig_sound_mod);
	return server.startWorld("mg_name = singlenode\ndefault_privs = interact, shout\n");
}

// The frames of a player who digs the stone the sound mod set, wields the
// cobble it gave and places it, with a hook where a test acts: once the
// world is ready (before the dig key goes down), on each frame of the
// wield, and on each frame after the place until done says so.
struct DigThenPlace
{
	enum Stage
	{
		WaitForWorld,
		Dig,
		Wield,
		Place,
		Heard,
	} stage = WaitForWorld;
	std::function<void(Game &)> at_ready = [](Game &) {};
	std::function<void(Game &, int)> at_wield = [](Game &, int) {};
	std::function<bool(int)> done = [](int frames) { return frames == 30; };

	std::function<void(Game &)> frames(LiveServer &server, HeldKeys &keys, std::atomic<int> &killed)
	{
		return [this, &server, &keys, &killed, frames = 0, stage_frames = 0](Game &game) mutable {
			auto next = [&](Stage s) {
				stage = s;
				stage_frames = 0;
			};
			++stage_frames;
			if (++frames > 3000) { // about 50 s at 60 frames a second
				ADD_FAILURE() << "stuck at stage " << stage;
				killed = 1;
				return;
			}
			switch (stage) {
			case WaitForWorld:
				if (client_node(game, v3s16(0, 1, 3)) == "sf_base:stone" &&
						inventory_holds(game, "sf_base:pick_stone") && server.logHolds("stest ready")) {
					at_ready(game);
					keys.press(KeyType::DIG);
					next(Dig);
				}
				break;
			case Dig:
				if (server.logHolds("stest dug sf_base:stone") && inventory_holds(game, "sf_base:cobble")) {
					keys.release(KeyType::DIG);
					next(Wield);
				}
				break;
			case Wield:
				at_wield(game, stage_frames);
				// The cobble went to the second slot.
				if (stage_frames == 1) {
					game.m_client->getEnv().getLocalPlayer()->setWieldIndex(1);
					game.m_client->setPlayerItem(1);
				} else if (stage_frames == 30) {
					keys.press(KeyType::PLACE);
					next(Place);
				}
				break;
			case Place:
				if (stage_frames == 1)
					keys.release(KeyType::PLACE);
				if (server.logHolds("stest placed sf_base:cobble"))
					next(Heard);
				break;
			case Heard:
				if (done(stage_frames))
					killed = 1;
				break;
			}
		};
	}
};

} // namespace

// The game session digs our game's stone and builds with the cobble it
// gave, with the game's own sounds on OpenAL Soft's wave writer: the swings
// play the stone's dig sound and the place sound from the media the server
// sent, and the file it writes is not silence. OpenAL Soft reads its
// configuration once per process: the test runs in a process of its own.
TEST(GameDigSoundLive, StoneDigAndPlaceAreHeard)
{
	if (!alone_in_this_process())
		return;
	sockets_init();
	GlobalSettings settings;
	TempDir audio;
	const std::string wav = audio.file("heard.wav");
	const std::string conf = audio.file("alsoft.conf");
	ASSERT_TRUE(fs::safeWriteToFile(conf,
			"[general]\ndrivers=wave\nchannels=mono\nsample-type=int16\nfrequency=22050\n"
			"[wave]\nfile=" + wav + "\n"));
	const ScopedEnv drivers("ALSOFT_DRIVERS", nullptr);
	const ScopedEnv alsoft_conf("ALSOFT_CONF", conf);
	g_sound_manager_singleton = createSoundManagerSingleton();
	ASSERT_TRUE(g_sound_manager_singleton) << "no wave writer device";

	LiveServer server;
	ASSERT_TRUE(start_dig_sound_world(server));

	HeldKeys keys;
	LogCapture client_info(LL_INFO);
	std::atomic<int> killed{0};
	// After the place, a moment for the sound thread to write what it plays.
	DigThenPlace player;
	std::function<void(Game &)> on_frame = player.frames(server, keys, killed);
	GameErrorData error;
	play_live(server, "digger", keys, on_frame, killed, error, true);
	g_sound_manager_singleton.reset();

	EXPECT_EQ(error.error_message, "");
	ASSERT_EQ(player.stage, DigThenPlace::Heard) << server.logText();
	EXPECT_TRUE(client_info.contains("Creating playing sound \"sf_base_dig_stone.ogg\""));
	EXPECT_TRUE(client_info.contains("Creating playing sound \"sf_base_place.ogg\""));
	const ProcessResult levels = run_process("/usr/bin/python3",
			{std::string(VX_SOURCE_DIR) + "/tests/tools/wav_levels.py", wav});
	ASSERT_TRUE(levels.exited && levels.exit_status == 0) << levels.err;
	std::map<std::string, double> heard;
	std::istringstream in(levels.out);
	for (std::string kv; in >> kv;)
		heard[kv.substr(0, kv.find('='))] = std::stod(kv.substr(kv.find('=') + 1));
	// The dig sound is 0.12 s, heard once a swing or more; a silent file
	// has nothing above the threshold.
	EXPECT_GE(heard["active_seconds"], 0.1) << levels.out;
	EXPECT_GT(heard["rms_db"], -40.0) << levels.out;
}

// The game's sound manager decodes into the game's one account of what the
// server makes it hold: with no room left the stone's dig sound, sent by the
// server, is refused (once in the log, however many swings ask for it) while
// the game plays on, and with room again the place sound plays.
TEST(GameDecodedSoundLive, TheGamesAccountRefusesADecodeWithoutRoom)
{
	if (!alone_in_this_process())
		return;
	sockets_init();
	GlobalSettings settings;
	const ScopedEnv drivers("ALSOFT_DRIVERS", "null");
	g_sound_manager_singleton = createSoundManagerSingleton();
	ASSERT_TRUE(g_sound_manager_singleton) << "no device on the null backend";

	LiveServer server;
	ASSERT_TRUE(start_dig_sound_world(server));

	HeldKeys keys;
	LogCapture info(LL_INFO), warnings(LL_WARNING);
	std::atomic<int> killed{0};
	u64 limit = 0;
	DigThenPlace player;
	player.at_ready = [&](Game &game) {
		limit = game.m_server_held.limit();
		game.m_server_held.setLimit(game.m_server_held.held());
	};
	player.at_wield = [&](Game &game, int frame) {
		// By now the last swing's sound has reached the sound thread.
		if (frame == 20)
			game.m_server_held.setLimit(limit);
	};
	player.done = [&](int frames) {
		return info.contains("Creating playing sound \"sf_base_place.ogg\"") || frames == 120;
	};
	std::function<void(Game &)> on_frame = player.frames(server, keys, killed);
	GameErrorData error;
	play_live(server, "digger", keys, on_frame, killed, error, true);
	g_sound_manager_singleton.reset();

	EXPECT_EQ(error.error_message, "");
	ASSERT_EQ(player.stage, DigThenPlace::Heard) << server.logText();
	EXPECT_EQ(warnings.count("no room left to decode \"sf_base_dig_stone.ogg\""), 1u);
	EXPECT_EQ(info.count("Creating playing sound \"sf_base_dig_stone.ogg\""), 0u);
	EXPECT_TRUE(info.contains("Creating playing sound \"sf_base_place.ogg\""));
}
