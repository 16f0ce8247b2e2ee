// Client-side mods loaded from fixture folders in a temporary user folder
// into a real client Lua state, and the old one-file-per-mod storage moved
// into the client's database.
#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_scripting.h"
#include "net/protocol/toclient.h"
#include "storage/database.h"
#include "tests/support/client_fixture.h"
#include "tests/support/log_capture.h"

using namespace vxtest;

namespace
{

// What the drawing side was asked to make for the mods.
class RecordingLuaObjects : public ClientLuaObjects
{
public:
	void createLocalPlayer(lua_State *, LocalPlayer *player) override
	{
		made.push_back("player");
	}
	void createCamera(lua_State *, Camera *) override { made.push_back("camera"); }
	void createMinimap(lua_State *, Minimap *) override { made.push_back("minimap"); }
	std::vector<std::string> made;
};

// A user folder with client mods, the engine's own built-in folder, and
// client modding on.
class ClientModsFixture
{
public:
	ClientModsFixture()
	{
		saved_share = porting::path_share;
		porting::path_share = VX_SOURCE_DIR;
		g_settings->set("enable_client_modding", "true");
	}
	~ClientModsFixture() { porting::path_share = saved_share; }

	std::string modsFolder() const { return f.user.path() + "/clientmods"; }

	// A mod whose init.lua logs "ran <name>" on the action level.
	void addMod(const std::string &folder, const std::string &conf,
			const std::string &init = "") const
	{
		const std::string dir = modsFolder() + "/" + folder;
		fs::CreateAllDirs(dir);
		write_file(dir + "/mod.conf", conf);
		write_file(dir + "/init.lua",
				init.empty() ? "core.log('action', 'ran ' .. core.get_current_modname())\n"
							 : init);
	}
	void enable(const std::vector<std::string> &names) const
	{
		std::string conf;
		for (const std::string &n : names)
			conf += "load_mod_" + n + " = true\n";
		fs::CreateAllDirs(modsFolder());
		write_file(modsFolder() + "/mods.conf", conf);
	}

	std::unique_ptr<Client> client()
	{
		ClientParts parts;
		parts.lua_objects = &objects;
		return f.makeClient(std::move(parts));
	}

	ClientFixture f;
	RecordingLuaObjects objects;
	std::string saved_share;
};

NetworkPacket flags_message(const std::string &payload)
{
	const std::string raw = std::string{0, (char)TOCLIENT_CSM_RESTRICTION_FLAGS} + payload;
	NetworkPacket pkt;
	pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
	return pkt;
}

// The mods whose init.lua ran, in order.
std::vector<std::string> ran_mods(const LogCapture &actions)
{
	std::vector<std::string> out;
	for (const std::string &line : actions.lines())
		if (line.rfind("ran ", 0) == 0)
			out.push_back(line.substr(4));
	return out;
}

} // namespace

TEST(ClientMods, LoadTable)
{
	struct LoadCase
	{
		const char *what;
		std::function<void(ClientModsFixture &, Client &)> setup;
		// A piece of the ModError's text; null when none is thrown.
		const char *mod_error;
		bool loaded;
		std::vector<std::string> ran;
		// Lines of the warning, error and info logs that must appear.
		std::vector<std::string> warnings, errors, infos;
		// Lines that must not appear on any of those levels.
		std::vector<std::string> absent;
	} cases[] = {
		{"modding disabled by the user",
				[](ClientModsFixture &m, Client &) {
					m.addMod("alpha", "name = alpha\n");
					m.enable({"alpha"});
					g_settings->set("enable_client_modding", "false");
				},
				nullptr, false, {}, {}, {}, {}, {"Client loading mods", "disabled by server"}},
		{"restricted by the server",
				[](ClientModsFixture &m, Client &c) {
					m.addMod("alpha", "name = alpha\n");
					m.enable({"alpha"});
					c.setCSMRestrictions(~(u64)0, 0);
				},
				nullptr, false, {}, {"Client-provided mod loading is disabled by server."}, {}, {},
				{"Client loading mods"}},
		{"an unsatisfied dependency",
				[](ClientModsFixture &m, Client &) {
					m.addMod("alpha", "name = alpha\n");
					m.addMod("beta", "name = beta\ndepends = missing\n");
					m.enable({"alpha", "beta"});
				},
				nullptr, false, {}, {},
				{"Some mods have unsatisfied dependencies:", "beta is missing: missing"},
				{}, {"Client loading mods"}},
		{"an upper-case mod name stops everything before any mod runs",
				[](ClientModsFixture &m, Client &) {
					m.addMod("alpha", "name = alpha\n");
					m.addMod("Beta", "name = Beta\n");
					m.enable({"alpha", "Beta"});
				},
				"\"Beta\": Mod name does not follow naming conventions", false, {}, {}, {}, {},
				{}},
		{"a mod name with a path in it",
				[](ClientModsFixture &m, Client &) {
					m.addMod("alpha", "name = ../alpha\n");
					m.enable({"../alpha"});
				},
				"\"../alpha\": Mod name does not follow naming conventions", false, {}, {}, {},
				{}, {}},
		{"the shared folder is the user folder: each mod once",
				[](ClientModsFixture &m, Client &) {
					// The share folder holds the engine's built-in layer and
					// the user's mods.
					fs::CopyDir(std::string(VX_SOURCE_DIR) + "/builtin",
							m.f.user.path() + "/builtin");
					porting::path_share = m.f.user.path();
					m.addMod("alpha", "name = alpha\n");
					m.enable({"alpha"});
				},
				nullptr, true, {"alpha"}, {}, {}, {"Client loading mods: alpha "}, {}},
		{"three mods in dependency order",
				[](ClientModsFixture &m, Client &) {
					m.addMod("m1", "name = zeta\ndepends = eta\n");
					m.addMod("m2", "name = eta\ndepends = theta\n");
					m.addMod("m3", "name = theta\n");
					m.enable({"zeta", "eta", "theta"});
				},
				nullptr, true, {"theta", "eta", "zeta"}, {}, {},
				{"Client loading mods: theta eta zeta "}, {}},
		{"garbage lines in mods.conf",
				[](ClientModsFixture &m, Client &) {
					m.addMod("alpha", "name = alpha\n");
					fs::CreateAllDirs(m.modsFolder());
					write_file(m.modsFolder() + "/mods.conf",
							"\x01\x02 nonsense\n= =\nload_mod_alpha = true\n[[[\n");
				},
				nullptr, true, {"alpha"}, {}, {}, {}, {}},
		{"a mod folder that is a file, and no mods.conf",
				[](ClientModsFixture &m, Client &) {
					fs::CreateAllDirs(m.modsFolder());
					write_file(m.modsFolder() + "/alpha", "not a folder");
				},
				nullptr, true, {}, {}, {}, {"Client loading mods: "}, {}},
	};
	for (const LoadCase &c : cases) {
		SCOPED_TRACE(c.what);
		ClientModsFixture m;
		auto client = m.client();
		c.setup(m, *client);
		LogCapture warnings(LL_WARNING), errors(LL_ERROR), infos(LL_INFO),
				actions(LL_ACTION);
		bool threw = false;
		try {
			client->loadMods();
		} catch (const ModError &e) {
			threw = true;
			ASSERT_TRUE(c.mod_error) << e.what();
			EXPECT_NE(std::string(e.what()).find(c.mod_error), std::string::npos) << e.what();
		}
		EXPECT_EQ(threw, c.mod_error != nullptr);
		EXPECT_EQ(client->modsLoaded(), c.loaded);
		EXPECT_EQ(ran_mods(actions), c.ran);
		for (const std::string &w : c.warnings)
			EXPECT_TRUE(warnings.contains(w)) << w;
		for (const std::string &e : c.errors)
			EXPECT_TRUE(errors.contains(e)) << e;
		for (const std::string &i : c.infos)
			EXPECT_TRUE(infos.contains(i)) << i;
		for (const std::string &a : c.absent) {
			EXPECT_FALSE(warnings.contains(a)) << a;
			EXPECT_FALSE(infos.contains(a)) << a;
		}
		if (!c.loaded && !c.mod_error) {
			EXPECT_EQ(client->getScript(), nullptr);
		}
		// A second call changes nothing: no mod runs twice.
		if (c.loaded) {
			client->loadMods();
			EXPECT_EQ(ran_mods(actions), c.ran);
		}
		client->Stop();
	}
}

TEST(ClientMods, ClearingTheRestrictionLoadsOnTheNextFlags)
{
	ClientModsFixture m;
	m.addMod("alpha", "name = alpha\n");
	m.enable({"alpha"});
	auto client = m.client();
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	client->setServerVersions(29, 46);
	LogCapture actions(LL_ACTION);
	// The real handler: u64 flags and u32 node range, every bit set.
	NetworkPacket restricted = flags_message(std::string(12, '\xff'));
	client->handleCommand_CSMRestrictionFlags(&restricted);
	EXPECT_FALSE(client->modsLoaded());
	EXPECT_EQ(client->getCSMRestrictionFlags(), ~(u64)0);
	EXPECT_EQ(client->getCSMNodeRangeLimit(), 0xFFFFFFFFu);

	// Bit 0 cleared, range 0.
	NetworkPacket open = flags_message(std::string(7, '\xff') + "\xfe" + std::string(4, '\0'));
	client->handleCommand_CSMRestrictionFlags(&open);
	EXPECT_TRUE(client->modsLoaded());
	EXPECT_EQ(client->getCSMNodeRangeLimit(), 0u);
	EXPECT_EQ(ran_mods(actions), std::vector<std::string>{"alpha"});
	client->Stop();
}

TEST(ClientMods, AModFailingToLoadEndsTheStepWithItsError)
{
	ClientModsFixture m;
	m.addMod("alpha", "name = alpha\n", "error('alpha cannot start')\n");
	m.enable({"alpha"});
	ClientParts parts;
	parts.command_table = toClientCommandTable;
	auto client = m.f.makeClient(std::move(parts));
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	client->setServerVersions(29, 46);
	client->setState(LC_Init);
	m.f.wire->deliver(TOCLIENT_CSM_RESTRICTION_FLAGS, std::string(12, '\0'));
	try {
		client->step(0.1f);
		ADD_FAILURE() << "the step went on";
	} catch (const ClientSessionError &e) {
		EXPECT_NE(std::string(e.what()).find("alpha cannot start"), std::string::npos)
				<< e.what();
	}
	EXPECT_FALSE(client->modsLoaded());
	client->Stop();
}

TEST(ClientMods, RetryAfterUnsatisfiedDependenciesBuildsANewState)
{
	ClientModsFixture m;
	m.addMod("beta", "name = beta\ndepends = alpha\n");
	m.enable({"beta", "alpha"});
	auto client = m.client();
	client->loadMods();
	EXPECT_FALSE(client->modsLoaded());
	EXPECT_EQ(client->getMods().size(), 0u);
	EXPECT_EQ(client->getEnv().getScript(), nullptr);

	m.addMod("alpha", "name = alpha\n");
	LogCapture actions(LL_ACTION);
	client->loadMods();
	EXPECT_TRUE(client->modsLoaded());
	EXPECT_EQ(ran_mods(actions), (std::vector<std::string>{"alpha", "beta"}));
	EXPECT_EQ(client->getEnv().getScript(), client->getScript());
	// The client's mods are what the game definition reports.
	ASSERT_EQ(client->getMods().size(), 2u);
	ASSERT_NE(client->getModSpec("beta"), nullptr);
	EXPECT_EQ(client->getModSpec("beta")->name, "beta");
	EXPECT_EQ(client->getModSpec("gamma"), nullptr);
	client->Stop();
}

TEST(ClientMods, CallbacksAndFilesOfTheMods)
{
	ClientModsFixture m;
	// A second file of the mod, read from memory; the end-of-loading and
	// shutdown callbacks.
	m.addMod("alpha", "name = alpha\n",
			"dofile('alpha:lib/extra.lua')\n"
			"core.register_on_mods_loaded(function() core.log('action', 'all loaded') end)\n"
			"core.register_on_shutdown(function() core.log('action', 'shut down') end)\n");
	fs::CreateAllDirs(m.modsFolder() + "/alpha/lib");
	write_file(m.modsFolder() + "/alpha/lib/extra.lua", "core.log('action', 'extra')\n");
	m.enable({"alpha"});
	auto client = m.client();
	LogCapture actions(LL_ACTION);
	client->loadMods();
	ASSERT_TRUE(client->modsLoaded());
	EXPECT_EQ(actions.lines(), (std::vector<std::string>{"extra", "all loaded"}));
	// Not ready: no local player object and no camera; the minimap the
	// client made for enable_minimap is there.
	EXPECT_EQ(m.objects.made, std::vector<std::string>{"minimap"});
	client->Stop();
	EXPECT_EQ(actions.lines().back(), "shut down");
	EXPECT_EQ(client->getScript(), nullptr);
}

TEST(ClientMods, AFailingShutdownCallbackStillStops)
{
	ClientModsFixture m;
	m.addMod("alpha", "name = alpha\n",
			"core.register_on_shutdown(function() error('refuses to stop') end)\n");
	m.enable({"alpha"});
	auto client = m.client();
	client->loadMods();
	LogCapture errors(LL_ERROR);
	client->Stop();
	EXPECT_TRUE(errors.contains("refuses to stop"));
	EXPECT_EQ(client->getScript(), nullptr);
	EXPECT_TRUE(client->isShutdown());
}

TEST(ClientMods, ScriptsCannotReadTheDisk)
{
	ClientModsFixture m;
	m.f.user.write("secret.txt", "return 'leaked'");
	m.addMod("alpha", "name = alpha\n",
			"local ok = pcall(dofile, '" + m.f.user.path() + "/secret.txt')\n"
			"local fn = loadfile('" + m.f.user.path() + "/secret.txt')\n"
			"core.log('action', 'dofile ' .. tostring(ok) .. ' loadfile ' .. tostring(fn))\n");
	m.enable({"alpha"});
	auto client = m.client();
	LogCapture actions(LL_ACTION);
	client->loadMods();
	EXPECT_EQ(actions.lines(), std::vector<std::string>{"dofile false loadfile nil"});
	client->Stop();
}

TEST(ClientMods, LuaObjectsOnceReady)
{
	ClientModsFixture m;
	m.addMod("alpha", "name = alpha\n");
	m.enable({"alpha"});
	auto client = m.client();
	client->setState(LC_Ready);
	client->setCamera(reinterpret_cast<Camera *>(&m));
	client->loadMods();
	EXPECT_EQ(m.objects.made, (std::vector<std::string>{"player", "camera", "minimap"}));
	client->Stop();
}

TEST(ClientMods, BadModFilesNameTheMod)
{
	struct BadModCase
	{
		const char *what;
		std::function<void(ClientModsFixture &)> setup;
		// In the ModError's text, or else in an error line.
		const char *error_part;
		bool throws;
	} cases[] = {
		{"init.lua that is a folder: no mod there",
				[](ClientModsFixture &m) {
					m.addMod("alpha", "name = alpha\n");
					fs::RecursiveDelete(m.modsFolder() + "/alpha/init.lua");
					fs::CreateAllDirs(m.modsFolder() + "/alpha/init.lua");
				},
				"could not be found: \"alpha\"", false},
		{"init.lua that cannot be read: no mod there either",
				[](ClientModsFixture &m) {
					m.addMod("alpha", "name = alpha\n");
					fs::RecursiveDelete(m.modsFolder() + "/alpha/init.lua");
					ASSERT_EQ(symlink("/nonexistent/nowhere.lua",
									  (m.modsFolder() + "/alpha/init.lua").c_str()),
							0);
				},
				"could not be found: \"alpha\"", false},
		{"init.lua with a syntax error",
				[](ClientModsFixture &m) { m.addMod("alpha", "name = alpha\n", "x = = 1\n"); },
				"alpha", true},
		{"init.lua that raises",
				[](ClientModsFixture &m) {
					m.addMod("alpha", "name = alpha\n", "error('broken on purpose')\n");
				},
				"broken on purpose", true},
	};
	for (const BadModCase &c : cases) {
		SCOPED_TRACE(c.what);
		ClientModsFixture m;
		c.setup(m);
		m.enable({"alpha"});
		auto client = m.client();
		LogCapture errors(LL_ERROR);
		try {
			client->loadMods();
			EXPECT_FALSE(c.throws);
			EXPECT_TRUE(errors.contains(c.error_part));
		} catch (const ModError &e) {
			EXPECT_TRUE(c.throws) << e.what();
			EXPECT_NE(std::string(e.what()).find(c.error_part), std::string::npos) << e.what();
			EXPECT_FALSE(client->modsLoaded());
		}
		client->Stop();
	}
}

/*
	Migration of the old client mod storage
*/

namespace
{

std::string stored_entry(Client &client, const std::string &mod, const std::string &key)
{
	std::string value;
	if (!client.getModStorageDatabase()->getModEntry(mod, key, &value))
		return "<none>";
	return value;
}

} // namespace

TEST(ClientModStorageMigration, MovesEveryEntryAndPutsTheFolderAside)
{
	ClientFixture f;
	const std::string old_dir = f.user.path() + "/client/mod_storage";
	fs::CreateAllDirs(old_dir);
	write_file(old_dir + "/alpha", R"({"colour":"red","count":"3"})");
	write_file(old_dir + "/beta", R"({"x":""})");
	auto client = f.makeClient();
	LogCapture infos(LL_INFO);
	client->migrateModStorage();
	EXPECT_EQ(stored_entry(*client, "alpha", "colour"), "red");
	EXPECT_EQ(stored_entry(*client, "alpha", "count"), "3");
	EXPECT_FALSE(fs::PathExists(old_dir));
	EXPECT_TRUE(fs::IsDir(old_dir + ".bak"));
	EXPECT_TRUE(infos.contains("Migrating client mod storage to SQLite3 database"));
	EXPECT_TRUE(infos.contains("Migrating client mod storage for mod alpha"));
	EXPECT_TRUE(infos.contains("Migrating client mod storage for mod beta"));
	EXPECT_TRUE(infos.contains("Finished migration of client mod storage"));

	// The entries reach the database file with the client's last commit.
	client.reset();
	auto again = f.makeClient();
	EXPECT_EQ(stored_entry(*again, "alpha", "colour"), "red");
	infos.clear();
	// A start after a completed migration does nothing.
	again->migrateModStorage();
	EXPECT_FALSE(infos.contains("Migrating"));
	EXPECT_TRUE(fs::IsDir(old_dir + ".bak"));
}

TEST(ClientModStorageMigration, NothingToMigrate)
{
	struct NothingCase
	{
		const char *what;
		std::function<void(const std::string &old_dir)> setup;
	} cases[] = {
		{"no old folder", [](const std::string &) {}},
		{"a plain file at the old folder's path",
				[](const std::string &old_dir) {
					fs::CreateAllDirs(fs::RemoveLastPathComponent(old_dir));
					write_file(old_dir, "{}");
				}},
	};
	for (const NothingCase &c : cases) {
		SCOPED_TRACE(c.what);
		ClientFixture f;
		const std::string old_dir = f.user.path() + "/client/mod_storage";
		c.setup(old_dir);
		auto client = f.makeClient();
		LogCapture all(LL_VERBOSE);
		client->migrateModStorage();
		EXPECT_FALSE(all.contains("igrat"));
		EXPECT_FALSE(fs::PathExists(old_dir + ".bak"));
	}
}

TEST(ClientModStorageMigration, AnUnreadableFileKeepsTheOldFolder)
{
	ClientFixture f;
	const std::string old_dir = f.user.path() + "/client/mod_storage";
	fs::CreateAllDirs(old_dir);
	write_file(old_dir + "/alpha", R"({"colour":"red"})");
	write_file(old_dir + "/broken", "{ this is not json");
	auto client = f.makeClient();
	LogCapture errors(LL_ERROR);
	try {
		client->migrateModStorage();
		ADD_FAILURE() << "no error";
	} catch (const BaseException &e) {
		EXPECT_STREQ(e.what(), "Could not finish migrating client mod storage");
	}
	EXPECT_TRUE(errors.contains(old_dir + "/broken")) << (errors.lines().empty() ? "" : errors.lines()[0]);
	// Nothing half-done: no entry written, the folder as it was.
	EXPECT_EQ(stored_entry(*client, "alpha", "colour"), "<none>");
	EXPECT_TRUE(fs::IsDir(old_dir));
	EXPECT_EQ(read_file(old_dir + "/broken"), "{ this is not json");
	EXPECT_FALSE(fs::PathExists(old_dir + ".bak"));
}

TEST(ClientModStorageMigration, AFailedRenameIsReported)
{
	ClientFixture f;
	const std::string old_dir = f.user.path() + "/client/mod_storage";
	fs::CreateAllDirs(old_dir);
	write_file(old_dir + "/alpha", R"({"colour":"red"})");
	// Something already holds the name the folder would move to.
	write_file(old_dir + ".bak", "in the way");
	auto client = f.makeClient();
	EXPECT_THROW(client->migrateModStorage(), BaseException);
	EXPECT_TRUE(fs::IsDir(old_dir));
	EXPECT_EQ(stored_entry(*client, "alpha", "colour"), "red");
}

// Mods loaded during the join get their player object once the content is
// in and the client is ready.
TEST(ClientMods, PlayerObjectOnceTheContentIsIn)
{
	ClientModsFixture m;
	m.addMod("alpha", "name = alpha\n");
	m.enable({"alpha"});
	auto client = m.client();
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	client->setServerVersions(29, 46);
	client->setState(LC_Init);
	client->loadMods();
	ASSERT_TRUE(client->modsLoaded());
	EXPECT_EQ(m.objects.made, std::vector<std::string>{"minimap"});
	client->afterContentReceived();
	EXPECT_EQ(m.objects.made, (std::vector<std::string>{"minimap", "player"}));
	client->Stop();
}
