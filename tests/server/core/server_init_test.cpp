// Server::init over a real world folder, map database and game folder;
// only the Lua state is a stand-in that records what init asks of it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <future>
#include <thread>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "server/core/server.h"
#include "world/items/itemdef.h"
#include "world/nodes/nodedef.h"
#include "tests/server/core/server_world_files.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/server_fakes.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

class RecordingScript : public FakeScriptHost
{
public:
	RecordingScript(std::vector<std::string> *calls, std::mutex *env_mutex) :
			FakeScriptHost(calls), env_mutex(env_mutex)
	{
	}
	// Whether another thread could take the environment mutex right now.
	bool envFree()
	{
		return std::async(std::launch::async, [this] {
			if (!env_mutex->try_lock())
				return false;
			env_mutex->unlock();
			return true;
		}).get();
	}
	void loadBuiltin() override
	{
		FakeScriptHost::loadBuiltin();
		env_locked_at_builtin = !envFree();
	}
	std::mutex *env_mutex;
	bool env_locked_at_builtin = false;
};

class ServerInit : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_old_user = porting::path_user;
		porting::path_user = user.path();
		write_server_world_files(user);
	}
	void TearDown() override
	{
		server.reset();
		porting::path_user = m_old_user;
	}

	// The Lua state records its calls unless another (or none) is given.
	void build(const std::string &world,
			std::function<std::unique_ptr<ServerScriptHost>(Server *)> scripting = nullptr,
			bool with_script = true)
	{
		ServerParts parts;
		parts.make_connection = [](UDPSocket &&, con::PeerHandler *) {
			return std::make_unique<ScriptedConnection>(nullptr);
		};
		parts.make_clients = [](std::shared_ptr<con::IConnection>) {
			return std::make_unique<FakeClients>();
		};
		if (scripting) {
			parts.make_scripting = scripting;
		} else if (with_script) {
			parts.make_scripting = [this](Server *s) {
				auto h = std::make_unique<RecordingScript>(&calls, &s->getEnvMutex());
				script = h.get();
				return h;
			};
		}
		server = std::make_unique<Server>(world,
				SubgameSpec("testgame", user.file("games/testgame"),
						user.file("games/testgame/mods")),
				false, bound_local_socket(), true, std::move(parts));
	}

	std::string initError(const std::string &world)
	{
		build(world);
		try {
			server->init();
		} catch (const BaseException &e) {
			return e.what();
		}
		return "";
	}

	GlobalSettings settings;
	TempDir user;
	std::vector<std::string> calls;
	RecordingScript *script = nullptr;
	std::unique_ptr<Server> server;

private:
	std::string m_old_user;
};

TEST_F(ServerInit, CallsInOrderWithTheEnvironmentLockedFromTheMapOn)
{
	build(user.file("worlds/w"));
	server->init();
	EXPECT_EQ(calls, (std::vector<std::string>{"loadBuiltin", "loadMods", "saveGlobals",
			"initializeEnvironment", "initAsync"}));
	EXPECT_TRUE(script->env_locked_at_builtin);
	EXPECT_TRUE(script->envFree());
	EXPECT_NE(server->getEnv(), nullptr);
	EXPECT_NE(server->getModStorageDatabase(), nullptr);
}

TEST_F(ServerInit, SettingsReadIntoMembers)
{
	struct Case
	{
		const char *value;
		u16 expected;
	} cases[] = {{"70000", 65535}, {"-5", 0}, {"500", 500}};
	for (const Case &c : cases) {
		g_settings->set("chat_message_max_size", c.value);
		build(user.file("worlds/w"));
		server->init();
		EXPECT_EQ(server->getChatMessageMaxSize(), c.expected) << c.value;
		server.reset();
	}
}

TEST_F(ServerInit, FilesBackendWarnsTwice)
{
	user.write("worlds/w/world.zm", "gameid = testgame\nbackend = sqlite3\n"
			"player_backend = sqlite3\nauth_backend = sqlite3\n");
	LogCapture warnings(LL_WARNING);
	build(user.file("worlds/w"));
	server->init();
	std::vector<std::string> lines = warnings.lines();
	ASSERT_GE(lines.size(), 2u);
	EXPECT_EQ(lines[0], "/!\\ You are using the old mod storage files backend. This backend "
			"is deprecated and may be removed in a future release /!\\");
	// The page it names is one of ours, as the other backends' warnings.
	EXPECT_EQ(lines[1], "Switching to SQLite3 is advised, please read docs/world-storage.md");
	EXPECT_TRUE(fs::IsFile(std::string(VX_SOURCE_DIR) + "/docs/world-storage.md"));
}

// A world mod on the old files, beside one that is up to date: the report
// names it and each file at the level the setting asks, before any mod
// runs. The mode is kept per thread, so each case has a thread of its own.
TEST_F(ServerInit, DeprecatedModFilesReportedAtTheSettingsLevel)
{
	user.write("worlds/w/worldmods/oldstyle/init.lua", "");
	user.write("worlds/w/worldmods/oldstyle/depends.txt", "newstyle\n");
	user.write("worlds/w/worldmods/oldstyle/description.txt", "Old times");
	user.write("worlds/w/worldmods/newstyle/init.lua", "");
	user.write("worlds/w/worldmods/newstyle/mod.conf", "name = newstyle\n");
	const std::vector<std::string> files = {
			"\tMods not having a mod.conf file with the name is deprecated.\n",
			"\tdescription.txt is deprecated, please use mod[pack].conf instead.\n",
			"\tdepends.txt is deprecated, please use mod.conf instead.\n"};
	const struct
	{
		const char *setting;
		bool warned, refused;
	} cases[] = {{"", false, false}, {"log", true, false}, {"error", false, true}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.setting);
		g_settings->set("deprecated_lua_api_handling", c.setting);
		calls.clear();
		std::string report, error;
		std::thread([&] {
			LogCapture warnings(LL_WARNING);
			build(user.file("worlds/w"));
			try {
				server->init();
			} catch (const ModError &e) {
				error = e.what();
			}
			// The report's lines, from its head on.
			bool in_report = false;
			for (const std::string &line : warnings.lines()) {
				in_report = line.rfind("Mod ", 0) == 0 || (in_report && line[0] == '\t');
				if (in_report)
					report += line + "\n";
			}
			server.reset();
		}).join();
		const std::string told = c.warned ? report : error;
		if (c.warned || c.refused) {
			EXPECT_EQ(told.rfind("Mod oldstyle at ", 0), 0u) << told;
			EXPECT_EQ(told.find("Mod ", 1), std::string::npos) << "one report: " << told;
			EXPECT_NE(told.find("/worldmods/oldstyle:\n"), std::string::npos) << told;
			for (const std::string &file : files)
				EXPECT_NE(told.find(file), std::string::npos) << told;
			EXPECT_EQ(told.find("newstyle"), std::string::npos) << told;
		}
		if (!c.warned)
			EXPECT_EQ(report, "");
		EXPECT_EQ(error.empty(), !c.refused) << error;
		// Refused: no mod ran.
		EXPECT_EQ(std::count(calls.begin(), calls.end(), "loadMods"), c.refused ? 0 : 1);
	}
}

// A world mod whose name breaks the rule stops the start, naming it,
// before any mod runs.
TEST_F(ServerInit, AModNameAgainstTheRuleStopsTheStart)
{
	user.write("worlds/w/worldmods/Bad-Name/init.lua", "");
	EXPECT_EQ(initError(user.file("worlds/w")),
			"Error loading mod \"Bad-Name\": Mod name does not follow naming conventions: "
			"Only characters [a-z0-9_] are allowed.");
	EXPECT_EQ(std::count(calls.begin(), calls.end(), "loadMods"), 0);
}

TEST_F(ServerInit, Failures)
{
	// A world.zm that is a folder cannot be read.
	mkdir(user.file("worlds/zmdir").c_str(), 0755);
	mkdir(user.file("worlds/zmdir/world.zm").c_str(), 0755);
	std::string zm = initError(user.file("worlds/zmdir"));
	EXPECT_EQ(zm, "Cannot read world.zm!");
	server.reset();

	// A world without world.zm that cannot be made: its folder read-only.
	mkdir(user.file("worlds/ro").c_str(), 0555);
	if (geteuid() != 0) {
		EXPECT_EQ(initError(user.file("worlds/ro")).rfind("Failed to initialize world: ", 0),
				0u);
		server.reset();
	}

	// A mod that depends on one nobody has.
	user.write("games/testgame/mods/needy/mod.conf", "name = needy\ndepends = missing\n");
	user.write("games/testgame/mods/needy/init.lua", "");
	std::string err = initError(user.file("worlds/w"));
	EXPECT_NE(err.find("needy"), std::string::npos) << err;
	EXPECT_NE(err.find("missing"), std::string::npos) << err;
	server.reset();
	std::remove(user.file("games/testgame/mods/needy/mod.conf").c_str());
	std::remove(user.file("games/testgame/mods/needy/init.lua").c_str());
	rmdir(user.file("games/testgame/mods/needy").c_str());

	// A corrupt map database.
	user.write("worlds/w/map.sqlite", "this is not a database, not at all, not even close");
	err = initError(user.file("worlds/w"));
	EXPECT_EQ(err.rfind("Failed to initialize the map database. The world may be corrupted "
			"or in an unsupported format.\n", 0), 0u) << err;
	EXPECT_TRUE(calls.empty());
}

} // namespace

namespace
{

TEST_F(ServerInit, MediaFirstFolderWinsAndBadFilesAreLeftOut)
{
	user.write("textures/server/a.png", "user");
	user.write("games/testgame/mods/alpha/init.lua", "");
	user.write("games/testgame/mods/alpha/textures/a.png", "alpha");
	user.write("games/testgame/mods/alpha/textures/b.png", "alpha");
	user.write("games/testgame/mods/alpha/textures/empty.png", "");
	user.write("games/testgame/mods/alpha/textures/bad name.png", "x");
	user.write("games/testgame/mods/alpha/textures/notes.txt", "x");
	user.write("games/testgame/mods/beta/mod.conf", "name = beta\ndepends = alpha\n");
	user.write("games/testgame/mods/beta/init.lua", "");
	user.write("games/testgame/mods/beta/models/deep/b.png", "beta");
	user.write("games/testgame/textures/c.png", "game");
	LogCapture warnings(LL_WARNING);
	build(user.file("worlds/w"));
	server->init();
	const std::map<std::string, MediaInfo> &media = server->getMedia();
	auto content = [&](const std::string &name) {
		auto it = media.find(name);
		return it == media.end() ? std::string("(none)") : read_file(it->second.path);
	};
	EXPECT_EQ(content("a.png"), "user");
	EXPECT_EQ(content("b.png"), "beta"); // the mod loaded later
	EXPECT_EQ(content("c.png"), "game");
	EXPECT_EQ(media.size(), 3u);
	bool empty_named = false;
	for (const std::string &l : warnings.lines())
		empty_named |= l.find("Empty file") != std::string::npos &&
				l.find("empty.png") != std::string::npos;
	EXPECT_TRUE(empty_named);
	EXPECT_EQ(media.at("a.png").sha1_digest.size(), 20u);
}

} // namespace

namespace
{

// Registers one node with an item of the same name while the built-in
// layer loads, as a game's Lua code would.
class RegisteringScript : public FakeScriptHost
{
public:
	RegisteringScript(std::vector<std::string> *calls, Server *server) :
			FakeScriptHost(calls), server(server)
	{
	}
	void loadBuiltin() override
	{
		ContentFeatures f;
		f.name = "test:stone";
		for (TileDef &t : f.tiledef)
			t.name = "stone.png";
		// Test-only: the definitions are written by the Lua layer, which
		// reaches them through the writable interfaces.
		const_cast<NodeDefManager *>(server->getNodeDefManager())->set("test:stone", std::move(f));
		ItemDefinition def;
		def.type = ITEM_NODE;
		def.name = "test:stone";
		def.inventory_image.name = "stone_inv.png";
		dynamic_cast<IWritableItemDefManager *>(server->getItemDefManager())->registerItem(def);
	}
	Server *server;
};

TEST_F(ServerInit, TextureOverridesTheLaterFolderWins)
{
	user.write("pack/override.txt", "test:stone top pack_top.png\n"
			"test:stone inventory pack_inv.png\n"
			"test:stone bottom pack_bottom.png\n");
	user.write("games/testgame/textures/override.txt", "test:stone top,inventory game.png\n"
			"garbage line without enough fields\n");
	g_settings->set("texture_path", user.file("pack"));
	build(user.file("worlds/w"),
			[this](Server *s) { return std::make_unique<RegisteringScript>(&calls, s); });
	LogCapture warnings(LL_WARNING);
	server->init();
	const ContentFeatures &f = server->getNodeDefManager()->get("test:stone");
	EXPECT_EQ(f.tiledef[0].name, "game.png"); // top: both folders, the game's later
	EXPECT_EQ(f.tiledef[1].name, "pack_bottom.png");
	EXPECT_EQ(f.tiledef[2].name, "stone.png");
	EXPECT_EQ(server->getItemDefManager()->get("test:stone").inventory_image.name, "game.png");
	bool named = false;
	for (const std::string &l : warnings.lines())
		named |= l.find("override.txt") != std::string::npos;
	EXPECT_TRUE(named);
}

} // namespace
