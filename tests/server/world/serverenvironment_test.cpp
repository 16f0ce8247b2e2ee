// The server environment over a real world folder: world.zm checks and the
// database opening, env_meta.txt, players saved and loaded through every
// persistent backend, objects added, stepped, found and filtered per
// player, node changes with their callbacks and spawner ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "server/world/servermap.h"
#include "storage/database.h"
#include "tests/server/world/block_modifier_doubles.h"
#include "tests/server/world/env_world.h"
#include "tests/server/world/environment_fakes.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/world_conf.h"
#include "world/items/inventory.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

using vxtest::EnvWorld;

std::string worldSetting(const EnvWorld &w, const std::string &key)
{
	return vxtest::world_setting(w.world.path(), key);
}

vxtest::TestUnit *addUnit(ServerEnvironment &env, v3f pos, const std::string &name = "test:unit")
{
	auto unit = std::make_unique<vxtest::TestUnit>(&env, pos, name);
	vxtest::TestUnit *raw = unit.get();
	EXPECT_NE(env.addActiveObject(std::move(unit)), 0);
	return raw;
}

// A connected player at pos (world units).
PlayerSAO *join(ServerEnvironment &env, const std::string &name, session_t peer, v3f pos)
{
	PlayerSAO *sao = env.loadPlayer(new RemotePlayer(name, nullptr), peer);
	if (!sao)
		throw std::runtime_error("player " + name + " was not loaded");
	sao->setBasePosition(pos);
	return sao;
}

} // namespace

/*
	World configuration and metadata
*/

TEST(ServerEnvironment, InitChecksWorldZm)
{
	const struct
	{
		const char *name;
		const char *world_zm;
		const char *error; // null: accepted
	} cases[] = {
		{"no blocksize", "", nullptr},
		{"blocksize 16", "blocksize = 16\n", nullptr},
		{"blocksize 32", "blocksize = 32\n", "The map's blocksize is not supported."},
		{"garbage blocksize", "blocksize = 16abc\n", "The map's blocksize is not supported."},
		{"unknown player backend", "player_backend = mysql\n",
				"Database backend mysql not supported. (player_backend in "},
		{"unknown auth backend", "auth_backend = sqlite4\n",
				"Database backend sqlite4 not supported. (auth_backend in "},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EnvWorld w(c.world_zm);
		if (!c.error) {
			EXPECT_NO_THROW(w.open());
			continue;
		}
		try {
			w.open();
			ADD_FAILURE() << "accepted";
		} catch (const BaseException &e) {
			const std::string what = e.what();
			EXPECT_EQ(what.rfind(c.error, 0), 0u) << what;
			EXPECT_NE(what.find("world.zm"), std::string::npos) << what;
		}
	}
}

TEST(ServerEnvironment, InitWritesFilesForMissingBackends)
{
	EnvWorld w;
	vxtest::LogCapture warnings(LL_WARNING);
	w.open();
	EXPECT_EQ(worldSetting(w, "player_backend"), "files");
	EXPECT_EQ(worldSetting(w, "auth_backend"), "files");
	EXPECT_EQ(worldSetting(w, "backend"), "sqlite3");
	EXPECT_EQ(warnings.lines().size(), 4u); // two lines per deprecated backend
	ASSERT_NE(w.env->getAuthDatabase(), nullptr);
}

TEST(ServerEnvironment, InitOpensTheGivenBackends)
{
	EnvWorld given("player_backend = sqlite3\nauth_backend = sqlite3\n");
	given.open();
	EXPECT_EQ(worldSetting(given, "player_backend"), "sqlite3");
	AuthEntry entry;
	entry.name = "ann";
	EXPECT_TRUE(given.env->getAuthDatabase()->createAuth(entry));
	EXPECT_TRUE(std::filesystem::exists(given.world.tmp.file("auth.sqlite")));
}

TEST(ServerEnvironment, EnvMetaRoundTrip)
{
	EnvWorld w;
	ServerEnvironment &env = w.open();
	for (int i = 0; i < 10; ++i)
		env.step(0.75f);
	env.setTimeOfDay(13000);
	ASSERT_TRUE(env.saveMeta());
	const std::string text = w.world.tmp.read("env_meta.txt");
	EXPECT_EQ(text.substr(text.size() - 11), "EnvArgsEnd\n");
	EXPECT_NE(text.find("game_time = 7\n"), std::string::npos) << text;
	EXPECT_NE(text.find("lbm_introduction_times_version = 1\n"), std::string::npos);

	ServerEnvironment &again = w.open();
	again.loadMeta();
	EXPECT_EQ(again.getGameTime(), 7u);
	EXPECT_EQ(again.getTimeOfDay(), 13000u);
	ASSERT_TRUE(again.saveMeta());
	EXPECT_EQ(w.world.tmp.read("env_meta.txt"), text);
}

TEST(ServerEnvironment, EnvMetaIsNotReplacedBeforeItWasRead)
{
	// A server whose start fails before it reads the file still saves on
	// its way down.
	EnvWorld w;
	ServerEnvironment &env = w.open();
	const std::string text = "game_time = 1234\nEnvArgsEnd\n";
	w.world.tmp.write("env_meta.txt", text);
	EXPECT_FALSE(env.saveMeta());
	EXPECT_EQ(w.world.tmp.read("env_meta.txt"), text);
	env.loadMeta();
	EXPECT_TRUE(env.saveMeta());
	EXPECT_NE(w.world.tmp.read("env_meta.txt").find("game_time = 1234\n"), std::string::npos);
}

TEST(ServerEnvironment, EnvMetaMissingIsANewWorld)
{
	EnvWorld w;
	ServerEnvironment &env = w.open();
	vxtest::LogCapture info(LL_INFO);
	env.loadMeta();
	EXPECT_EQ(env.getGameTime(), 0u);
	bool logged = false;
	for (const std::string &line : info.lines())
		logged |= line.find("env_meta.txt not found, assuming new world") != std::string::npos;
	EXPECT_TRUE(logged);
}

TEST(ServerEnvironment, EnvMetaThatCannotBeReadStopsTheLoad)
{
	const struct
	{
		const char *name;
		const char *text;
		const char *mention;
	} cases[] = {
		{"no end line", "game_time = 5\n", "env_meta.txt"},
		{"garbage number", "game_time = 12x\nEnvArgsEnd\n", "game_time"},
		{"negative number", "time_of_day = -5\nEnvArgsEnd\n", "time_of_day"},
		{"too large", "game_time = 4294967296\nEnvArgsEnd\n", "game_time"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EnvWorld w;
		ServerEnvironment &env = w.open();
		w.world.tmp.write("env_meta.txt", c.text);
		try {
			env.loadMeta();
			ADD_FAILURE() << "accepted";
		} catch (const SerializationError &e) {
			EXPECT_NE(std::string(e.what()).find("Couldn't load env meta"), std::string::npos);
			EXPECT_NE(std::string(e.what()).find(c.mention), std::string::npos) << e.what();
		}
		EXPECT_EQ(env.getGameTime(), 0u);
		// Never replaced by defaults, also not by the save of a server
		// that stops after its failed start.
		EXPECT_FALSE(env.saveMeta());
		EXPECT_EQ(w.world.tmp.read("env_meta.txt"), c.text);
	}

	// A folder where the file should be cannot be read either.
	EnvWorld w;
	ServerEnvironment &env = w.open();
	std::filesystem::create_directory(w.world.tmp.file("env_meta.txt"));
	EXPECT_THROW(env.loadMeta(), SerializationError);
	EXPECT_FALSE(env.saveMeta());
}

TEST(ServerEnvironment, EnvMetaKeepsUnknownIntroductionTimesVersionOut)
{
	EnvWorld w;
	ServerEnvironment &env = w.open();
	w.world.tmp.write("env_meta.txt",
			"game_time = 3\nlbm_introduction_times_version = 2\n"
			"lbm_introduction_times = x~3\nEnvArgsEnd\n");
	vxtest::LogCapture warnings(LL_WARNING);
	env.loadMeta();
	EXPECT_EQ(warnings.count("unknown lbm_introduction_times_version \"2\""), 1u) << warnings.joined();
	EXPECT_EQ(env.getGameTime(), 3u);
	env.saveMeta();
	EXPECT_NE(w.world.tmp.read("env_meta.txt").find("lbm_introduction_times = \n"),
			std::string::npos);

	// Version 1 is read: a registered modifier keeps its time, one that is
	// no longer registered is dropped.
	ServerEnvironment &again = w.open();
	again.addLoadingBlockModifierDef(new vxtest::TestLBM("a:b", {"test:stone"}));
	w.world.tmp.write("env_meta.txt",
			"game_time = 5\nlbm_introduction_times_version = 1\n"
			"lbm_introduction_times = a:b~3;gone:c~2;\nEnvArgsEnd\n");
	again.loadMeta();
	again.saveMeta();
	EXPECT_NE(w.world.tmp.read("env_meta.txt").find("lbm_introduction_times = a:b~3;\n"),
			std::string::npos);
}

/*
	Players
*/

TEST(ServerEnvironment, PlayersSurviveARebuildOnEveryBackend)
{
	for (const char *backend : {"sqlite3", "leveldb", "files"}) {
		SCOPED_TRACE(backend);
		EnvWorld w(std::string("player_backend = ") + backend + "\nauth_backend = sqlite3\n");
		{
			ServerEnvironment &env = w.open();
			bool is_new = false;
			PlayerSAO *sao = env.loadPlayer(new RemotePlayer("ann", nullptr), 7, &is_new);
			ASSERT_NE(sao, nullptr);
			EXPECT_TRUE(is_new);
			EXPECT_EQ(env.getPlayer(7), sao->getPlayer());
			EXPECT_EQ(env.getPlayer("ann"), sao->getPlayer());
			sao->setBasePosition(v3f(15, -25, 35));
			sao->setHPRaw(13);
			sao->getMeta().setString("mana", "42");
			ItemStack stack;
			stack.deSerialize("default:dirt 17");
			sao->getPlayer()->inventory.getList("main")->changeItem(3, stack);
			env.saveLoadedPlayers();
			EXPECT_FALSE(sao->getPlayer()->isDirty());
		}
		ServerEnvironment &env = w.open();
		bool is_new = true;
		PlayerSAO *sao = env.loadPlayer(new RemotePlayer("ann", nullptr), 8, &is_new);
		ASSERT_NE(sao, nullptr);
		EXPECT_FALSE(is_new);
		EXPECT_EQ(sao->getBasePosition(), v3f(15, -25, 35));
		EXPECT_EQ(sao->getHP(), 13);
		EXPECT_EQ(*sao->getMeta().getStringRaw("mana", nullptr), "42");
		EXPECT_EQ(sao->getPlayer()->inventory.getList("main")->getItem(3).getItemString(),
				"default:dirt 17");
		EXPECT_FALSE(sao->getPlayer()->isDirty());
	}
}

TEST(ServerEnvironment, SaveLoadedPlayersWritesOnlyChangedPlayers)
{
	EnvWorld w("player_backend = sqlite3\nauth_backend = sqlite3\n");
	ServerEnvironment &env = w.open();
	PlayerSAO *ann = join(env, "ann", 2, v3f(1, 2, 3));
	PlayerSAO *bob = join(env, "bob", 3, v3f(4, 5, 6));
	env.saveLoadedPlayers(true);

	auto dates = [&] {
		const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/sqlite3",
				{w.world.tmp.file("players.sqlite"),
						"SELECT name, modification_date FROM player ORDER BY name"});
		EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
		return r.out;
	};
	const std::string before = dates();
	// The stored dates are whole seconds.
	std::this_thread::sleep_for(std::chrono::milliseconds(1100));
	bob->setBasePosition(v3f(7, 8, 9));
	ann->getMeta().setModified(false);
	env.saveLoadedPlayers(false);
	const std::string after = dates();
	const auto line = [](const std::string &text, int n) {
		std::istringstream is(text);
		std::string l;
		for (int i = 0; i <= n; ++i)
			std::getline(is, l);
		return l;
	};
	EXPECT_EQ(line(after, 0), line(before, 0)); // ann unchanged
	EXPECT_NE(line(after, 1), line(before, 1)); // bob rewritten
	EXPECT_FALSE(bob->getPlayer()->isDirty());
}

TEST(ServerEnvironment, FailedSaveIsLoggedAndKeepsTheFlag)
{
	EnvWorld w("player_backend = files\nauth_backend = sqlite3\n");
	ServerEnvironment &env = w.open();
	PlayerSAO *ann = join(env, "ann", 2, v3f(1, 2, 3));
	// A file where the players' folder should be: nothing can be written.
	std::filesystem::remove_all(w.world.tmp.file("players"));
	w.world.tmp.write("players", "not a folder");
	vxtest::LogCapture errors(LL_ERROR);
	env.saveLoadedPlayers();
	EXPECT_FALSE(errors.lines().empty());
	EXPECT_TRUE(ann->getPlayer()->isDirty());
}

TEST(ServerEnvironment, AStoredPlayerThatCannotBeReadRefusesTheJoin)
{
	EnvWorld w("player_backend = files\nauth_backend = sqlite3\n");
	ServerEnvironment &env = w.open();
	const std::string broken = "name = ann\nhp = 5\n"; // no end line
	w.world.tmp.write("players/ann", broken);
	vxtest::LogCapture errors(LL_ERROR);
	RemotePlayer refused("ann", nullptr);
	EXPECT_EQ(env.loadPlayer(&refused, 4), nullptr);
	EXPECT_EQ(refused.getPlayerSAO(), nullptr);
	EXPECT_NE(errors.joined().find("\"ann\""), std::string::npos) << errors.joined();
	EXPECT_EQ(env.getPlayer("ann", true), nullptr);
	env.saveLoadedPlayers(true);
	EXPECT_EQ(w.world.tmp.read("players/ann"), broken);
}

TEST(ServerEnvironment, PlayerLookupByPeerAndName)
{
	EnvWorld w("player_backend = dummy\nauth_backend = dummy\n");
	ServerEnvironment &env = w.open();
	PlayerSAO *ann = join(env, "ann", 2, v3f());
	auto *offline = new RemotePlayer("bob", nullptr);
	env.addPlayer(offline);
	EXPECT_EQ(env.getPlayer(2), ann->getPlayer());
	EXPECT_EQ(env.getPlayer(3), nullptr);
	EXPECT_EQ(env.getPlayer("bob"), nullptr);
	EXPECT_EQ(env.getPlayer("bob", true), offline);
	EXPECT_EQ(env.getPlayer("cy", true), nullptr);
	EXPECT_EQ(env.getPlayers().size(), 2u);

	// The answer follows peer ids as they change after a lookup, and a
	// removed player is never answered, even for the peer id it had.
	offline->setPeerId(3);
	EXPECT_EQ(env.getPlayer(3), offline);
	offline->setPeerId(4);
	EXPECT_EQ(env.getPlayer(3), nullptr);
	EXPECT_EQ(env.getPlayer(4), offline);
	env.removePlayer(offline);
	EXPECT_EQ(env.getPlayers().size(), 1u);
	EXPECT_EQ(env.getPlayer(4), nullptr);
	auto *cy = new RemotePlayer("cy", nullptr);
	env.addPlayer(cy);
	cy->setPeerId(4);
	EXPECT_EQ(env.getPlayer(4), cy);
	EXPECT_EQ(env.getPlayer(2), ann->getPlayer());
	env.removePlayer(cy);
}

/*
	Active objects
*/

TEST(ServerEnvironment, AddActiveObjectRegistersAndActivates)
{
	EnvWorld w("player_backend = dummy\nauth_backend = dummy\n");
	ServerEnvironment &env = w.open();
	w.script.calls.clear();
	vxtest::TestUnit *a = addUnit(env, v3f(0, 0, 0));
	vxtest::TestUnit *b = addUnit(env, v3f(10, 0, 0));
	EXPECT_NE(a->getId(), 0);
	EXPECT_EQ(b->getId(), a->getId() + 1);
	EXPECT_TRUE(a->added);
	EXPECT_EQ(env.getActiveObject(b->getId()), b);
	EXPECT_EQ(env.m_added_objects, 2u);
	EXPECT_EQ(w.script.calls,
			(std::vector<std::string>{"addObjectReference " + std::to_string(a->getId()),
					"addObjectReference " + std::to_string(b->getId())}));

	// A position outside the world is refused by the registry: the object
	// is destroyed and gets no reference.
	int destroyed = 0;
	auto far = std::make_unique<vxtest::TestUnit>(&env, v3f(0, NAN, 0));
	far->destroyed = &destroyed;
	EXPECT_EQ(env.addActiveObject(std::move(far)), 0);
	EXPECT_EQ(destroyed, 1);
	EXPECT_EQ(w.script.calls.size(), 2u);

	// During shutdown the caller keeps the object.
	env.setShuttingDown();
	auto late_unit = std::make_unique<vxtest::TestUnit>(&env, v3f(), "test:late");
	late_unit->destroyed = &destroyed;
	vxtest::TestUnit *late_raw = late_unit.get();
	std::unique_ptr<ServerActiveObject> late = std::move(late_unit);
	vxtest::LogCapture warnings(LL_WARNING);
	EXPECT_EQ(env.addActiveObject(std::move(late)), 0);
	ASSERT_NE(late, nullptr);
	EXPECT_FALSE(late_raw->added);
	EXPECT_EQ(warnings.lines(),
			std::vector<std::string>{"ServerEnvironment: refusing to add active object during "
									 "shutdown: unit test:late"});
	EXPECT_EQ(env.m_added_objects, 2u);
	late.reset();
	EXPECT_EQ(destroyed, 2);
}

TEST(ServerEnvironment, StepAdvancesTimeAndQueuesMessages)
{
	EnvWorld w("player_backend = dummy\nauth_backend = dummy\n");
	ServerEnvironment &env = w.open();
	g_settings->setFloat("dedicated_server_step", 0.5f);
	env.loadMeta();
	// Kept active without a player.
	env.getForceloadedBlocks().insert(v3s16(0, 0, 0));
	vxtest::TestUnit *a = addUnit(env, v3f());
	vxtest::TestUnit *b = addUnit(env, v3f());
	vxtest::TestUnit *gone = addUnit(env, v3f());
	int gone_destroyed = 0;
	gone->destroyed = &gone_destroyed;
	gone->markForRemoval();
	EXPECT_TRUE(gone->steps.empty());

	for (int i = 0; i < 10; ++i)
		env.step(0.3f);
	EXPECT_EQ(env.getGameTime(), 3u);
	EXPECT_FLOAT_EQ(env.getRecommendedSendInterval(), 0.5f);
	// 0.3, 0.6 (send), 0.4, 0.7 (send), 0.5 (send), ...
	const std::vector<bool> expected{false, true, false, true, true, false, true, false, true,
			true};
	EXPECT_EQ(a->steps, expected);
	// Never stepped, and gone with the first object management.
	EXPECT_EQ(gone_destroyed, 1);

	std::vector<std::string> order;
	ActiveObjectMessage m(0);
	while (env.getActiveObjectMessage(&m))
		order.push_back(std::to_string(m.id) + ":" + m.data);
	ASSERT_EQ(order.size(), 20u);
	const std::string ida = std::to_string(a->getId()), idb = std::to_string(b->getId());
	EXPECT_EQ(order[0], ida + ":step 1");
	EXPECT_EQ(order[1], idb + ":step 1");
	EXPECT_EQ(order[19], idb + ":step 10");
	EXPECT_EQ(b->steps.size(), 10u);
	EXPECT_FALSE(env.getActiveObjectMessage(&m));
}

TEST(ServerEnvironment, AddedAndRemovedObjectsPerPlayer)
{
	EnvWorld w("player_backend = dummy\nauth_backend = dummy\n");
	ServerEnvironment &env = w.open();
	PlayerSAO *ann = join(env, "ann", 2, v3f(0, 0, 0));
	PlayerSAO *bob = join(env, "bob", 3, v3f(100000, 0, 0));
	vxtest::TestUnit *near = addUnit(env, v3f(90, 0, 0)); // 9 nodes away
	vxtest::TestUnit *far = addUnit(env, v3f(500, 0, 0)); // 50 nodes away
	vxtest::TestUnit *hidden = addUnit(env, v3f(10, 0, 0));
	hidden->setObservers(std::set<std::string>{"bob"});
	vxtest::TestUnit *gone = addUnit(env, v3f(10, 0, 0));
	gone->markForRemoval();
	const u16 A = ann->getId(), B = bob->getId(), N = near->getId(), F = far->getId(),
			H = hidden->getId(), G = gone->getId();
	const u16 unknown = G + 100;

	const struct
	{
		const char *name;
		s16 radius, player_radius;
		KnownObjectIds known;
		std::vector<u16> added;
		std::vector<std::pair<bool, u16>> removed;
	} cases[] = {
		{"radius 10 nodes, players anywhere", 10, 0, {}, {A, B, N}, {}},
		{"radius 60 nodes, players within 20", 60, 20, {}, {A, N, F}, {}},
		{"known ids are skipped", 60, 0, {A, N}, {B, F}, {}},
		{"out of range, gone, hidden", 5, 5, {B, N, H, G, unknown},
				{A}, {{false, B}, {false, N}, {false, H}, {true, G}, {true, unknown}}},
		{"radii that overflow 16 bits as world units", 32767, 32767, {}, {A, B, N, F}, {}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<u16> added;
		env.getAddedActiveObjects(ann, c.radius, c.player_radius, c.known, added);
		EXPECT_EQ(added, c.added);
		std::vector<std::pair<bool, u16>> removed;
		env.getRemovedActiveObjects(ann, c.radius, c.player_radius, c.known, removed);
		std::sort(removed.begin(), removed.end(),
				[](const auto &x, const auto &y) { return x.second < y.second; });
		EXPECT_EQ(removed, c.removed);
	}

	// An object that hides from its own player is a mod's bug.
	ann->setObservers(std::set<std::string>{"bob"});
	std::vector<u16> added;
	std::vector<std::pair<bool, u16>> removed;
	try {
		env.getAddedActiveObjects(ann, 10, 0, {}, added);
		ADD_FAILURE();
	} catch (const ModError &e) {
		EXPECT_STREQ(e.what(), "Player does not observe itself");
	}
	EXPECT_THROW(env.getRemovedActiveObjects(ann, 10, 0, {}, removed), ModError);
}

TEST(ServerEnvironment, SelectedObjectsAlongAShootline)
{
	EnvWorld w("player_backend = dummy\nauth_backend = dummy\n");
	ServerEnvironment &env = w.open();
	// Boxes of one node around each position; units 10 apart on X.
	vxtest::TestUnit *first = addUnit(env, v3f(20, 0, 0), "test:first");
	vxtest::TestUnit *second = addUnit(env, v3f(40, 0, 0), "test:ghost");
	vxtest::TestUnit *beside = addUnit(env, v3f(20, 30, 0));
	vxtest::TestUnit *gone = addUnit(env, v3f(60, 0, 0));
	gone->markForDeactivation();
	vxtest::TestUnit *turned = addUnit(env, v3f(80, 0, 0), "test:turned");
	// A long thin box across the line, turned a quarter about Y so that it
	// lies along it: hit 20 units early instead of 1.
	turned->accessObjectProperties()->selectionbox = aabb3f(-0.1f, -0.1f, -2, 0.1f, 0.1f, 2);
	turned->accessObjectProperties()->rotate_selectionbox = true;
	turned->setRotation(v3f(0, 90, 0));
	second->accessObjectProperties()->pointable = POINTABLE_NOT;
	second->setArmorGroups({{"ghostly", 1}});
	(void)beside;

	const core::line3d<f32> line(v3f(0, 0, 0), v3f(100, 0, 0));
	std::vector<PointedThing> hits;
	// The environment reports hits in no order; the raycast sorts them.
	auto by_distance = [](const PointedThing &a, const PointedThing &b) {
		return a.distanceSq < b.distanceSq;
	};
	env.getSelectedActiveObjects(line, hits, std::nullopt);
	std::sort(hits.begin(), hits.end(), by_distance);
	ASSERT_EQ(hits.size(), 2u);
	EXPECT_EQ(hits[0].object_id, first->getId());
	EXPECT_NEAR(hits[0].intersection_point.X, 15.0f, 1e-4);
	EXPECT_EQ(hits[0].intersection_normal, v3f(-1, 0, 0));
	EXPECT_NEAR(hits[0].distanceSq, 225.0f, 1e-2);
	EXPECT_EQ(hits[0].pointability, POINTABLE);
	EXPECT_EQ(hits[1].object_id, turned->getId());
	EXPECT_NEAR(hits[1].intersection_point.X, 60.0f, 1e-3);
	EXPECT_NEAR(hits[1].distanceSq, 3600.0f, 0.1);

	// Pointabilities win over the property: by entity name and by group.
	Pointabilities p;
	p.objects["test:first"] = POINTABLE_BLOCKING;
	p.object_groups["ghostly"] = POINTABLE;
	hits.clear();
	env.getSelectedActiveObjects(line, hits, p);
	std::sort(hits.begin(), hits.end(), by_distance);
	ASSERT_EQ(hits.size(), 3u);
	EXPECT_EQ(hits[0].pointability, POINTABLE_BLOCKING);
	EXPECT_EQ(hits[1].object_id, second->getId());
	EXPECT_EQ(hits[1].pointability, POINTABLE);
}

/*
	Nodes
*/

TEST(ServerEnvironment, SetAndRemoveNodeRunTheCallbacksInOrder)
{
	EnvWorld w("player_backend = dummy\nauth_backend = dummy\n");
	ContentFeatures f;
	f.name = "test:chest";
	f.has_on_construct = f.has_on_destruct = f.has_after_destruct = true;
	const content_t chest = w.world.game.node(std::move(f));
	const content_t stone = w.world.game.node("test:stone");
	ServerEnvironment &env = w.open();
	env.getServerMap().emergeBlock(v3s16(0, 0, 0), true);
	const std::string c = std::to_string(chest);
	const v3s16 p(1, 2, 3);

	w.script.calls.clear();
	EXPECT_TRUE(env.setNode(p, MapNode(chest)));
	EXPECT_EQ(w.script.calls, std::vector<std::string>{"on_construct " + c});
	w.script.calls.clear();
	EXPECT_TRUE(env.setNode(p, MapNode(stone)));
	EXPECT_EQ(w.script.calls,
			(std::vector<std::string>{"on_destruct " + c, "after_destruct " + c}));
	EXPECT_EQ(env.getMap().getNode(p).getContent(), stone);

	env.setNode(p, MapNode(chest));
	w.script.calls.clear();
	EXPECT_TRUE(env.removeNode(p));
	EXPECT_EQ(w.script.calls,
			(std::vector<std::string>{"on_destruct " + c, "after_destruct " + c}));
	EXPECT_EQ(env.getMap().getNode(p).getContent(), CONTENT_AIR);

	// on_destruct takes the block away (as deleting an area does), so the
	// map refuses: nothing runs after on_destruct.
	for (bool remove : {false, true}) {
		SCOPED_TRACE(remove ? "removeNode" : "setNode");
		env.getServerMap().emergeBlock(v3s16(0, 0, 0), true);
		env.setNode(p, MapNode(chest));
		w.script.calls.clear();
		w.script.on_node_callback = [&](const std::string &callback) {
			if (callback == "on_destruct")
				env.getServerMap().deleteBlock(v3s16(0, 0, 0));
		};
		EXPECT_FALSE(remove ? env.removeNode(p) : env.setNode(p, MapNode(stone)));
		w.script.on_node_callback = nullptr;
		EXPECT_EQ(w.script.calls, std::vector<std::string>{"on_destruct " + c});
		env.getServerMap().step();
	}
	// Outside any loaded block the map refuses too.
	w.script.calls.clear();
	EXPECT_FALSE(env.removeNode(v3s16(1000, 1000, 1000)));
	EXPECT_TRUE(w.script.calls.empty());
}

/*
	Particle spawners
*/

TEST(ServerEnvironment, ParticleSpawnerIdsSkipIdsInUse)
{
	EnvWorld w("player_backend = dummy\nauth_backend = dummy\n");
	ServerEnvironment &env = w.open();
	EXPECT_EQ(env.addParticleSpawner(0), 1u);
	EXPECT_EQ(env.addParticleSpawner(5), 2u);
	env.deleteParticleSpawner(1);
	EXPECT_EQ(env.addParticleSpawner(0), 3u);

	// Attached spawners are listed on their object and leave with it.
	vxtest::TestUnit *unit = addUnit(env, v3f());
	const u32 id = env.addParticleSpawner(0, unit->getId());
	EXPECT_EQ(id, 4u);
	EXPECT_EQ(unit->m_attached_particle_spawners, std::set<u32>{4});
	env.deleteParticleSpawner(id, true);
	EXPECT_TRUE(unit->m_attached_particle_spawners.empty());

	// An object leaving the environment frees its spawners.
	const u32 kept = env.addParticleSpawner(0, unit->getId());
	EXPECT_TRUE(env.isParticleSpawnerInUse(kept));
	unit->removingFromEnvironment();
	EXPECT_TRUE(unit->m_attached_particle_spawners.empty());
	EXPECT_FALSE(env.isParticleSpawnerInUse(kept));
	EXPECT_TRUE(env.isParticleSpawnerInUse(2));
}

TEST(ServerEnvironment, ParticleSpawnerIdsWrapPastZero)
{
	const u32 top = 0xFFFFFFFFu;
	const struct
	{
		const char *name;
		u32 last;
		std::set<u32> in_use;
		u32 next;
	} cases[] = {
		{"next after the last", 5, {}, 6},
		{"ids in use are skipped", 5, {6, 7}, 8},
		{"wraps to 1, never 0", top, {}, 1},
		{"wraps past ids in use", top - 1, {top, 1, 2}, 3},
		{"from the start", 0, {}, 1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(ServerEnvironment::nextFreeSpawnerId(c.last,
				[&](u32 id) { return c.in_use.count(id) != 0; }), c.next);
	}
}

TEST(ServerEnvironment, NewPlayerRecordsStartFromTheSettingsAndDefaults)
{
	EnvWorld w("player_backend = dummy\nauth_backend = dummy\n");
	g_settings->setFloat("movement_speed_walk", 5.5f);
	RemotePlayer player("ann", nullptr);
	EXPECT_FLOAT_EQ(player.movement_speed_walk, 55.0f);
	EXPECT_FLOAT_EQ(player.movement_acceleration_default, 30.0f);
	EXPECT_FLOAT_EQ(player.movement_gravity, 98.1f);
	EXPECT_EQ(player.getPeerId(), 0);
	EXPECT_EQ(player.formspec_version, 1);
	EXPECT_EQ(player.getSkyParams().type, "regular");
	EXPECT_EQ(player.getSkyParams().sky_color.day_sky.color, 0xFF61B5F5u);
	EXPECT_EQ(player.getCloudParams().speed, v2f(0.0f, -2.0f));
	EXPECT_FLOAT_EQ(player.getLighting().ao_gamma, 1.8f);
	bool do_override = true;
	f32 ratio = 1.0f;
	player.getDayNightRatio(&do_override, &ratio);
	EXPECT_FALSE(do_override);
}
