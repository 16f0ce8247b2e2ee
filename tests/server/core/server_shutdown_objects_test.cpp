// What the server's destruction does with the world's objects: entities are
// stored into their blocks (a failing deactivation is collected, the others
// still stored), and every reference the scripts hold is dropped before
// the scripts are freed.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/system/exceptions.h"
#include "base/system/porting.h"
#include "server/core/server.h"
#include "server/lua/server_scripting.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "tests/server/core/server_peers.h"
#include "tests/server/core/server_world_files.h"
#include "tests/server/world/environment_fakes.h"
#include "tests/support/global_settings.h"
#include "tests/support/server_fakes.h"
#include "tests/support/server_map_fakes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_map.h"
#include "world/block/mapblock.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

using namespace vxtest;

namespace
{

// Object references recorded into the test's list; the scripts record
// their own end there too.
class ReferenceRecorder : public CallbackRecorder
{
public:
	explicit ReferenceRecorder(std::vector<std::string> *log_) :
		ScriptApiBase(ScriptingType::Server), log(log_)
	{}
	void removeObjectReference(ServerActiveObject *obj) override
	{
		log->push_back("removeObjectReference " + std::to_string(obj->getId()));
	}
	std::vector<std::string> *log;
};

class ObjectScriptHost : public FakeScriptHost
{
public:
	ObjectScriptHost(std::vector<std::string> *calls, std::vector<std::string> *log_) :
		FakeScriptHost(calls), scripting(log_), log(log_)
	{}
	~ObjectScriptHost() override { log->push_back("scripts freed"); }
	ServerScripting *getScripting() override { return &scripting; }

	ReferenceRecorder scripting;
	std::vector<std::string> *log;
};

// An entity whose deactivation can fail, as a mod's callback may.
class FailingUnit : public TestUnit
{
public:
	using TestUnit::TestUnit;
	bool fail = false;

protected:
	void onMarkedForDeactivation() override
	{
		if (fail)
			throw ModError("on_deactivate failed");
	}
};

} // namespace

TEST(ServerShutdownObjects, EntitiesAreStoredAndReferencesDroppedWhileScriptsExist)
{
	GlobalSettings settings;
	TempDir user;
	const std::string old_user = porting::path_user;
	porting::path_user = user.path();
	write_server_world_files(user);

	FakeClock clock;
	std::vector<ScriptedConnection::Sent> kept;
	ScriptedConnection *con = nullptr;
	std::vector<std::string> calls, log;
	ServerParts parts = kept_transport_parts(&clock, &kept, &con);
	parts.make_scripting = [&](Server *) {
		return std::make_unique<ObjectScriptHost>(&calls, &log);
	};
	std::unique_ptr<Server> server = world_server(user, std::move(parts));
	server->init();
	std::string shutdown_errors;
	server->setShutdownErrorOut(&shutdown_errors);

	ServerEnvironment &env = *server->getEnv();
	raise_peer(server.get(), 2, CS_Active, "alice");
	PlayerSAO *sao = env.loadPlayer(new RemotePlayer("alice", server->getItemDefManager()), 2);
	ASSERT_NE(sao, nullptr);
	const u16 player_id = sao->getId();
	std::vector<u16> unit_ids;
	for (s16 x : {0, 3}) {
		env.getServerMap().emergeBlock(v3s16(x, 0, 0), true);
		auto unit = std::make_unique<FailingUnit>(&env, v3f(x * 160 + 80, 80, 80));
		unit->fail = x == 0;
		unit_ids.push_back(env.addActiveObject(std::move(unit)));
		ASSERT_NE(unit_ids.back(), 0);
	}
	log.clear();

	server.reset();
	porting::path_user = old_user;

	// Every reference went before the scripts; the player's last.
	ASSERT_FALSE(log.empty());
	EXPECT_EQ(log.back(), "scripts freed");
	std::vector<std::string> refs(log.begin(), log.end() - 1);
	EXPECT_EQ(refs.back(), "removeObjectReference " + std::to_string(player_id));
	for (u16 id : unit_ids)
		EXPECT_EQ(std::count(refs.begin(), refs.end(),
				"removeObjectReference " + std::to_string(id)), 1);
	EXPECT_NE(shutdown_errors.find("on_deactivate failed"), std::string::npos);

	// Both entities are in their blocks in map.sqlite, the player in none.
	MapGameDef game(TestGameDef::SERVER);
	FakeEmergeManager emerge(game.getNodeDefManager());
	RecordingMetricsBackend metrics;
	ServerMap map(user.file("worlds/w"), &game, &emerge, &metrics);
	for (s16 x : {0, 3}) {
		MapBlock *b = map.emergeBlock(v3s16(x, 0, 0), false);
		ASSERT_NE(b, nullptr) << x;
		ASSERT_EQ(b->m_static_objects.getStoredSize(), 1u) << x;
		EXPECT_EQ(b->m_static_objects.getAllStored()[0].type, ACTIVEOBJECT_TYPE_LUAENTITY);
		EXPECT_EQ(b->m_static_objects.getAllStored()[0].data, "test:unit");
	}
}
