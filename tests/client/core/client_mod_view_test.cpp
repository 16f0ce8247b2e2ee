// What client-side mods see of the player's view on a real client with a
// real client Lua state: core.localplayer with its own HUD list,
// core.ui.minimap over a real minimap, core.sound_play against a sound
// manager that keeps what it was asked, and local particles on the client's
// event queue.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_event.h"
#include "client/core/client_scripting.h"
#include "client/core/local_player.h"
#include "client/core/lua_local_player.h"
#include "client/core/lua_minimap.h"
#include "client/mesh/minimap.h"
#include "client/sound/sound_manager.h"
#include "net/protocol/toclient.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/client_fixture.h"
#include "tests/support/log_capture.h"
#include "world/common/sound_spec.h"
#include "world/items/inventory.h"
#include "world/objects/particles.h"

using namespace vxtest;

namespace
{

// The view objects of the program, with spawner ids counted here as the
// particle manager counts them (the manager itself lives a layer above).
class ViewObjects : public ClientLuaObjects
{
public:
	void createLocalPlayer(lua_State *L, LocalPlayer *player) override
	{
		LuaLocalPlayer::create(L, player);
	}
	void createCamera(lua_State *, Camera *) override {}
	void createMinimap(lua_State *L, Minimap *minimap) override { LuaMinimap::create(L, minimap); }
	std::optional<u64> takeLocalSpawnerId() override
	{
		if (!particles_ready)
			return std::nullopt;
		return next_id++;
	}
	bool particles_ready = true;
	u64 next_id = 1ull << 32;
};

// One play request as the manager received it.
struct PlayedSound
{
	s32 id;
	SoundSpec spec;
	bool positional;
	v3f pos;
};

// Keeps every request; ids and owner counts are the real base class's.
class KeepingSoundManager : public ISoundManager
{
public:
	void step(f32) override {}
	void pauseAll() override {}
	void resumeAll() override {}
	void updateListener(const v3f &, const v3f &, const v3f &, const v3f &) override {}
	void setListenerGain(f32) override {}
	bool loadSoundFile(const std::string &, const std::string &) override { return true; }
	bool loadSoundData(const std::string &, std::string &&) override { return true; }
	void addSoundToGroup(const std::string &, const std::string &) override {}
	void playSound(s32 id, const SoundSpec &spec) override
	{
		played.push_back({id, spec, false, v3f()});
		playing.insert(id);
	}
	void playSoundAt(s32 id, const SoundSpec &spec, const v3f &pos, const v3f &) override
	{
		played.push_back({id, spec, true, pos});
		playing.insert(id);
	}
	void stopSound(s32 id) override
	{
		if (playing.erase(id))
			reportRemovedSound(id);
	}
	void fadeSound(s32 id, f32 step, f32 gain) override { fades.push_back({id, step, gain}); }
	void updateSoundPosVel(s32, const v3f &, const v3f &) override {}
	void printPlayingSounds() override { prints++; }

	u32 owners(s32 id) const
	{
		auto it = m_occupied_ids.find(id);
		return it == m_occupied_ids.end() ? 0 : it->second;
	}

	std::vector<PlayedSound> played;
	std::set<s32> playing;
	struct Fade
	{
		s32 id;
		f32 step, gain;
	};
	std::vector<Fade> fades;
	int prints = 0;
};

class ModView
{
public:
	ModView()
	{
		saved_share = porting::path_share;
		porting::path_share = VX_SOURCE_DIR;
		g_settings->set("enable_client_modding", "true");
		const std::string mods = f.user.path() + "/clientmods";
		fs::CreateAllDirs(mods + "/viewer");
		write_file(mods + "/viewer/mod.conf", "name = viewer\n");
		write_file(mods + "/viewer/init.lua", "viewer = {}\n");
		write_file(mods + "/mods.conf", "load_mod_viewer = true\n");

		ClientParts parts;
		parts.lua_objects = &objects;
		parts.sound = &sound;
		client = f.makeClient(std::move(parts));
		client->connect(Address(127, 0, 0, 1, 30123), "localhost");
		client->setServerVersions(29, 46);
		client->loadMods();
		player = client->getEnv().getLocalPlayer();
		client->getScript()->on_client_ready(&objects, player);
		client->getScript()->on_minimap_ready(&objects, &minimap);
	}
	~ModView() { porting::path_share = saved_share; }

	std::string eval(const std::string &expr) { return eval_code(*client->getScript(), "(" + expr + ")"); }
	void run(const std::string &code) { run_code(*client->getScript(), code); }
	std::string error(const std::string &code) { return error_of_code(*client->getScript(), code); }

	std::vector<std::unique_ptr<ClientEvent>> takeEvents()
	{
		std::vector<std::unique_ptr<ClientEvent>> out;
		while (auto e = client->getClientEvent())
			out.push_back(std::move(e));
		return out;
	}

	void fullCollect()
	{
		lua_State *L = client->getScript()->getStack();
		lua_gc(L, LUA_GCCOLLECT, 0);
		lua_gc(L, LUA_GCCOLLECT, 0);
	}

	// Runs the class's __gc on the userdata at core[field], as the
	// collector would, leaving the Lua value in place.
	void collect(const char *class_name, const std::string &path)
	{
		lua_State *L = client->getScript()->getStack();
		run("__collect_me = " + path);
		lua_getglobal(L, "__collect_me");
		luaL_getmetatable(L, class_name);
		lua_getfield(L, -1, "__gc");
		lua_pushvalue(L, -3);
		lua_call(L, 1, 0);
		lua_pop(L, 2);
	}

	std::string saved_share;
	ClientFixture f;
	ViewObjects objects;
	KeepingSoundManager sound;
	Minimap minimap{false};
	std::unique_ptr<Client> client;
	LocalPlayer *player = nullptr;
};

} // namespace

TEST(ClientModView, LocalPlayerReadsInNodesAndRadians)
{
	ModView v;
	v.player->setPosition(v3f(100, 50, -25));
	v.player->setSpeed(v3f(20, -30, 40));
	v.player->last_speed = v3f(20, -30, 40);
	v.player->last_position = v3f(-10, 0, 5);
	v.player->last_yaw = 0.0f;
	v.player->last_pitch = 30.0f;
	v.player->hp = 17;
	v.player->breath = 7;
	v.player->control.movement_speed = 1.0f;
	v.player->control.movement_direction = 0.0f;
	v.player->control.up = 0.5f;
	v.player->control.jump = true;

	v.run("p = core.localplayer");
	EXPECT_EQ(v.eval("p:get_pos().x .. ',' .. p:get_pos().y .. ',' .. p:get_pos().z"), "10,5,-2.5");
	EXPECT_EQ(v.eval("p:get_velocity().z"), "4");
	// The last velocity is kept as sent: ten times what get_velocity shows.
	EXPECT_EQ(v.eval("p:get_last_velocity().z / p:get_velocity().z"), "10");
	EXPECT_EQ(v.eval("p:get_last_pos().x"), "-1");
	EXPECT_EQ(v.eval("math.abs(p:get_last_look_horizontal() - math.pi / 2) < 1e-6"), "true");
	EXPECT_EQ(v.eval("math.abs(p:get_last_look_vertical() + math.pi / 6) < 1e-6"), "true");
	EXPECT_EQ(v.eval("p:get_hp() .. '/' .. p:get_breath()"), "17/7");
	EXPECT_EQ(v.eval("p:get_name()"), "singleplayer");
	v.run("c = p:get_control()");
	EXPECT_EQ(v.eval("c.movement_x .. ',' .. c.movement_y"), "0,1");
	EXPECT_EQ(v.eval("tostring(c.up) .. tostring(c.down) .. tostring(c.jump) .. tostring(c.dig)"),
			"truefalsetruefalse");
	v.run("n = 0 for _ in pairs(p:get_physics_override()) do n = n + 1 end");
	EXPECT_EQ(v.eval("n"), "16");
	EXPECT_EQ(v.eval("p:get_movement_speed().walk"), "40");
	EXPECT_EQ(v.eval("p:get_movement().gravity > 98"), "true");
	// No player object yet: not attached, no armour groups at all.
	EXPECT_EQ(v.eval("p:is_attached()"), "false");
	EXPECT_EQ(v.eval("select('#', p:get_armor_groups())"), "0");
	EXPECT_EQ(v.eval("tostring(p):match('^LocalPlayer: ') ~= nil"), "true");

	// A second player object leaves the first userdata in place.
	v.run("first = core.localplayer");
	v.client->getScript()->on_client_ready(&v.objects, v.player);
	EXPECT_EQ(v.eval("rawequal(first, core.localplayer)"), "true");

	v.collect("LocalPlayer", "core.localplayer");
	EXPECT_NE(v.error("core.localplayer:get_pos()")
					  .find("Object of type LocalPlayer has been deleted already"),
			std::string::npos);
}

TEST(ClientModView, WieldIndexFollowsHotbarAndMainList)
{
	struct Row
	{
		const char *what;
		bool has_main;
		u16 stored;
		const char *expected;
	} rows[] = {
		{"inside the hotbar", true, 3, "4"},
		{"past the hotbar", true, 10, "9"},
		{"no main list", false, 3, "1"},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		ModView v;
		v.player->hud_hotbar_itemcount = 8;
		v.player->setWieldIndex(row.stored);
		if (!row.has_main)
			v.player->inventory.deleteList("main");
		EXPECT_EQ(v.eval("core.localplayer:get_wield_index()"), row.expected);
		EXPECT_EQ(v.eval("core.localplayer:get_wielded_item():is_empty()"), "true");
	}
}

TEST(ClientModView, ModsOwnHudListBesideTheServers)
{
	ModView v;
	// The server's elements take their own ids 0 and 1.
	v.player->hud.add(std::make_unique<HudElement>());
	v.player->hud.add(std::make_unique<HudElement>());

	v.run("p = core.localplayer");
	EXPECT_EQ(v.eval("p:hud_add({type = 'text', text = 'mine', position = {x = 0.5, y = 0.5}})"),
			"0");
	EXPECT_EQ(v.player->local_hud.get(0)->text, "mine");
	EXPECT_EQ(v.player->hud.size(), 2u);
	EXPECT_EQ(v.eval("p:hud_get(0).text"), "mine");
	EXPECT_EQ(v.eval("p:hud_get(7)"), "nil");
	EXPECT_EQ(v.eval("select('#', p:hud_change(7, 'text', 'x'))"), "0");
	EXPECT_EQ(v.eval("p:hud_change(0, 'text', 'changed')"), "true");
	EXPECT_EQ(v.player->local_hud.get(0)->text, "changed");
	EXPECT_NE(v.error("p:hud_change(0, {}, 'x')"), "");
	EXPECT_NE(v.error("p:hud_add({type = 'waypoint', precision = -1})")
					  .find("Waypoint precision must be non-negative"),
			std::string::npos);
	EXPECT_EQ(v.eval("p:hud_get_all()[0].text"), "changed");

	// Removed ids come back; the list stops growing at its limit.
	EXPECT_EQ(v.eval("p:hud_remove(0)"), "true");
	EXPECT_EQ(v.eval("p:hud_remove(5)"), "false");
	EXPECT_EQ(v.eval("p:hud_add({text = 'again'})"), "0");
	v.run("last = nil for i = 1, 10000 do last = p:hud_add({text = 'x'}) or last end");
	EXPECT_EQ(v.player->local_hud.size(), LuaLocalPlayer::MAX_LOCAL_HUD_ELEMENTS);
	EXPECT_EQ(v.eval("select('#', p:hud_add({text = 'full'}))"), "0");
	EXPECT_EQ(v.eval("p:hud_remove(17)"), "true");
	EXPECT_EQ(v.eval("p:hud_add({text = 'refill'})"), "17");
	EXPECT_EQ(v.eval("p:hud_get(0 / 0)"), "nil");
}

TEST(ClientModView, MinimapSteering)
{
	ModView v;
	const size_t modes = v.minimap.getModes().size();
	v.run("m = core.ui.minimap");

	EXPECT_EQ(v.eval("select('#', m:set_pos({x = 1.5, y = -1.5, z = 0.4}))"), "0");
	EXPECT_EQ(v.minimap.getPos(), v3s16(2, -2, 0));
	EXPECT_EQ(v.eval("m:get_pos().y"), "-2");
	EXPECT_NE(v.error("m:set_pos({x = 0 / 0, y = 0, z = 0})"), "");
	EXPECT_NE(v.error("m:set_pos({x = 1, z = 0})").find("vector coordinate y"), std::string::npos);

	EXPECT_EQ(v.eval("select('#', m:set_angle(45.7))"), "0");
	EXPECT_EQ(v.eval("m:get_angle()"), "45");

	// Every index of the list may be chosen, the last too; one past it not.
	const std::string last = std::to_string(modes - 1);
	EXPECT_EQ(v.eval("select('#', m:set_mode(" + last + "))"), "0");
	EXPECT_EQ(v.eval("m:get_mode()"), last);
	v.run("m:set_mode(" + std::to_string(modes) + ")");
	v.run("m:set_mode(-1)");
	v.run("m:set_mode(0 / 0)");
	EXPECT_EQ(v.eval("m:get_mode()"), last);

	v.run("m:set_mode(0)");
	g_settings->set("enable_minimap", "false");
	EXPECT_EQ(v.eval("select('#', m:show())"), "0");
	EXPECT_EQ(v.minimap.getModeIndex(), 0u);
	g_settings->set("enable_minimap", "true");
	v.run("m:show()");
	EXPECT_EQ(v.minimap.getModeIndex(), 1u);
	v.run("m:hide() m:hide()");
	EXPECT_EQ(v.minimap.getModeIndex(), 0u);

	v.run("m:set_shape(0) m:set_shape('x')");
	EXPECT_EQ(v.eval("m:get_shape()"), "0");
	v.run("m:set_shape(1)");
	EXPECT_EQ(v.eval("m:get_shape()"), "1");
	v.run("m:set_shape(7)");
	EXPECT_EQ(v.eval("m:get_shape()"), "1");
	EXPECT_EQ(v.eval("tostring(m):match('^Minimap: ') ~= nil"), "true");
}

TEST(ClientModView, LocalSoundsTable)
{
	struct Row
	{
		const char *what;
		const char *call;
		f32 gain;
		f32 pitch;
		bool loop;
		bool positional;
		v3f pos;
		// A piece of a warning line, or null.
		const char *warning;
	} rows[] = {
		{"defaults", "core.sound_play('probe_hum')", 1.0f, 1.0f, false, false, {}, nullptr},
		{"gain times gain", "core.sound_play({name = 'probe_hum', gain = 0.5}, {gain = 0.5})",
				0.25f, 1.0f, false, false, {}, nullptr},
		{"pitch override", "core.sound_play({name = 'probe_hum', pitch = 3}, {pitch = 2})",
				1.0f, 2.0f, false, false, {}, nullptr},
		{"positional", "core.sound_play('probe_hum', {pos = {x = 1.25, y = -2, z = 300}, loop = true})",
				1.0f, 1.0f, true, true, {1.25f, -2.0f, 300.0f}, nullptr},
		{"string gain", "core.sound_play('probe_hum', {gain = 'loud'})", 1.0f, 1.0f, false,
				false, {}, "gain"},
		{"negative gain", "core.sound_play({name = 'probe_hum', gain = -1})", 1.0f, 1.0f, false,
				false, {}, "unusable gain"},
		{"zero pitch", "core.sound_play('probe_hum', {pitch = 0})", 1.0f, 1.0f, false, false, {},
				"unusable pitch"},
		{"NaN position", "core.sound_play('probe_hum', {pos = {x = 0 / 0, y = 0, z = 0}})", 1.0f,
				1.0f, false, false, {}, "not finite"},
		{"NaN gain factor", "core.sound_play('probe_hum', {gain = 0 / 0})", 1.0f, 1.0f, false,
				false, {}, "unusable gain"},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		ModView v;
		LogCapture warnings(LL_WARNING);
		LogCapture errors(LL_ERROR);
		v.run(std::string("h = ") + row.call);
		ASSERT_EQ(v.sound.played.size(), 1u);
		const PlayedSound &s = v.sound.played[0];
		EXPECT_EQ(s.spec.name, "probe_hum");
		EXPECT_FLOAT_EQ(s.spec.gain, row.gain);
		EXPECT_FLOAT_EQ(s.spec.pitch, row.pitch);
		EXPECT_EQ(s.spec.loop, row.loop);
		EXPECT_EQ(s.positional, row.positional);
		if (row.positional)
			EXPECT_EQ(s.pos, row.pos);
		// Two owners: the playing sound and the handle.
		EXPECT_EQ(v.sound.owners(s.id), 2u);
		EXPECT_EQ(v.eval("type(h)"), "userdata");
		if (row.warning) {
			std::string all;
			for (const std::string &l : warnings.lines())
				all += l + "\n";
			for (const std::string &l : errors.lines())
				all += l + "\n";
			EXPECT_NE(all.find(row.warning), std::string::npos) << all;
		}
	}
}

TEST(ClientModView, SoundHandlesShareTheirId)
{
	ModView v;
	v.run("h = core.sound_play('probe_hum', {loop = true})");
	const s32 id = v.sound.played.at(0).id;

	// Dropping the handle gives back its share; the sound plays on.
	v.run("h = nil");
	v.fullCollect();
	EXPECT_EQ(v.sound.owners(id), 1u);
	EXPECT_TRUE(v.sound.playing.count(id));

	v.run("h2 = core.sound_play('probe_hum', {loop = true})");
	const s32 id2 = v.sound.played.at(1).id;
	v.run("h2:fade(0.5, 0.1)");
	ASSERT_EQ(v.sound.fades.size(), 1u);
	EXPECT_EQ(v.sound.fades[0].id, id2);
	EXPECT_FLOAT_EQ(v.sound.fades[0].gain, 0.1f);
	EXPECT_NE(v.error("h2:fade(0 / 0, 1)").find("Invalid number value (NaN or infinity)"),
			std::string::npos);
	EXPECT_NE(v.error("h2:fade(1, 1e300)").find("out-of-range"), std::string::npos);
	EXPECT_EQ(v.sound.fades.size(), 1u);
	EXPECT_NE(v.error("h2.stop({})"), "");
	v.run("h2:stop()");
	EXPECT_FALSE(v.sound.playing.count(id2));
	// Stopped and dropped: the id is free again.
	v.run("h2 = nil");
	v.fullCollect();
	EXPECT_EQ(v.sound.owners(id2), 0u);
	// A handle has no name of its own when printed.
	v.run("h3 = core.sound_play('x')");
	EXPECT_EQ(v.eval("tostring(h3):match('^userdata: ') ~= nil"), "true");
}

TEST(ClientModView, PrintingPlayingSoundsNeedsDebug)
{
	ModView v;
	{
		LogCapture warnings(LL_WARNING);
		v.run("core.debug_print_playing_sounds()");
		EXPECT_EQ(v.sound.prints, 0);
		bool warned = false;
		for (const std::string &l : warnings.lines())
			warned |= l.find("core.debug_print_playing_sounds(): Missing priv: debug") !=
					std::string::npos;
		EXPECT_TRUE(warned);
	}
	const std::string raw = std::string{0, (char)TOCLIENT_PRIVILEGES, 0, 1, 0, 5} + "debug";
	NetworkPacket pkt;
	pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
	v.client->handleCommand_Privileges(&pkt);
	v.run("core.debug_print_playing_sounds()");
	EXPECT_EQ(v.sound.prints, 1);
}

TEST(ClientModView, LocalParticlesGoToTheEventQueueOnly)
{
	ModView v;
	const size_t sent_before = v.f.wire->sent.size();
	v.takeEvents();

	EXPECT_EQ(v.eval("string.format('%d', core.add_particlespawner({amount = 3, time = -1}))"),
			"4294967296");
	EXPECT_EQ(v.eval("string.format('%d', core.add_particlespawner({texture = 'a.png'}))"),
			"4294967297");
	v.run("core.add_particle({pos = {x = 1, y = 2, z = 3}, expirationtime = 2, size = 0 / 0})");
	v.run("core.delete_particlespawner(4294967296.7)");
	// Ids that name nothing are dropped here.
	v.run("core.delete_particlespawner(0 / 0) core.delete_particlespawner(-5)");
	EXPECT_NE(v.error("core.add_particle(5)"), "");
	EXPECT_NE(v.error("core.add_particlespawner('x')"), "");
	EXPECT_NE(v.error("core.delete_particlespawner({})"), "");

	auto events = v.takeEvents();
	ASSERT_EQ(events.size(), 4u);
	EXPECT_EQ(events[0]->type, ClientEventType::AddParticleSpawner);
	EXPECT_EQ(events[0]->add_particlespawner.id, 4294967296ull);
	EXPECT_EQ(events[0]->add_particlespawner.attached_id, 0);
	EXPECT_EQ(events[0]->add_particlespawner.parameters->amount, 3);
	EXPECT_FLOAT_EQ(events[0]->add_particlespawner.parameters->time, -1.0f);
	EXPECT_EQ(events[1]->add_particlespawner.id, 4294967297ull);
	EXPECT_EQ(events[1]->add_particlespawner.parameters->texture.string, "a.png");
	EXPECT_EQ(events[2]->type, ClientEventType::SpawnParticle);
	EXPECT_EQ(events[2]->spawn_particle.parameters->pos, v3f(1, 2, 3));
	EXPECT_FLOAT_EQ(events[2]->spawn_particle.parameters->expirationtime, 2.0f);
	EXPECT_EQ(events[3]->type, ClientEventType::DeleteParticleSpawner);
	EXPECT_EQ(events[3]->delete_particlespawner.id, 4294967296ull);
	EXPECT_EQ(v.f.wire->sent.size(), sent_before);

	// Before the game has a particle manager a spawner has no id to take.
	v.objects.particles_ready = false;
	EXPECT_NE(v.error("core.add_particlespawner({})").find("no particles before its first frame"), std::string::npos);
	EXPECT_TRUE(v.takeEvents().empty());
}
