// A player digging: TOSERVER_INTERACT "start digging" and "digging
// completed" on a node through the dispatch (position record, hotbar,
// privilege and reach checks, the digging anticheat, the rollback scope)
// with callbacks that do nothing, beside reading the same messages into
// their fields.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/encoding/serialize.h"
#include "base/system/porting.h"
#include "bench/support/bench_dir.h"
#include "net/protocol/networkpacket.h"
#include "server/core/server.h"
#include "server/world/servermap.h"
#include "server/world/serverenvironment.h"
#include "tests/server/world/environment_fakes.h"
#include "tests/support/global_settings.h"
#include "tests/support/server_fakes.h"
#include "tests/support/test_gamedef.h"
#include "world/common/pointedthing.h"
#include "world/items/itemdef.h"
#include "world/items/tool.h"
#include "world/nodes/nodedef.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

class SilentNodes : public vxtest::CallbackRecorder
{
public:
	SilentNodes() : ScriptApiBase(ScriptingType::Server) {}
	bool node_on_punch(v3s16, MapNode, ServerActiveObject *, const PointedThing &) override
	{
		return true;
	}
	bool node_on_dig(v3s16, MapNode, ServerActiveObject *) override { return true; }
	void addObjectReference(ServerActiveObject *) override {}
	void removeObjectReference(ServerActiveObject *) override {}
};

class SilentHost : public vxtest::FakeScriptHost
{
public:
	SilentHost(std::vector<std::string> *calls, SilentNodes *nodes) :
		FakeScriptHost(calls), m_nodes(nodes)
	{}
	ServerScripting *getScripting() override { return m_nodes; }

private:
	SilentNodes *m_nodes;
};

std::string message(u8 action)
{
	std::ostringstream os(std::ios::binary);
	writeU16(os, 0x39);
	writeU8(os, action);
	writeU16(os, 0);
	std::ostringstream pointed(std::ios::binary);
	PointedThing pt;
	pt.type = POINTEDTHING_NODE;
	pt.node_undersurface = v3s16(1, 0, 0);
	pt.node_abovesurface = v3s16(1, 1, 0);
	pt.serialize(pointed);
	os << serializeString32(pointed.str());
	for (int i = 0; i < 9; ++i)
		writeS32(os, 0);
	writeU8(os, 80);
	writeU8(os, 10);
	return os.str();
}

// The two messages in turn, as the transport hands them over.
class Messages
{
public:
	NetworkPacket next()
	{
		const std::string &m = m_raw[m_i++ & 1];
		NetworkPacket pkt;
		pkt.putRawPacket(reinterpret_cast<const u8 *>(m.data()), (u32)m.size(), 2);
		return pkt;
	}

private:
	const std::string m_raw[2] = {message(0), message(2)};
	size_t m_i = 0;
};

struct DiggingServer
{
	DiggingServer()
	{
		porting::path_user = dir.path();
		g_settings->set("mg_name", "singlenode");
		write("game/game.conf", "title = Bench game\n");
		std::filesystem::create_directories(file("game/mods"));
		write("world/world.zm", "gameid = benchgame\nbackend = dummy\n"
				"player_backend = dummy\nauth_backend = dummy\n"
				"mod_storage_backend = dummy\n");
		ServerParts parts;
		parts.make_connection = [](UDPSocket &&, con::PeerHandler *) {
			return std::make_unique<vxtest::ScriptedConnection>(nullptr);
		};
		parts.make_clients = [](std::shared_ptr<con::IConnection>) {
			auto c = std::make_unique<vxtest::FakeClients>();
			c->add(2, CS_Active);
			return c;
		};
		parts.make_scripting = [this](Server *) {
			return std::make_unique<SilentHost>(&calls, &nodes);
		};
		server = std::make_unique<Server>(file("world"),
				SubgameSpec("benchgame", file("game"), file("game/mods")), false,
				vxtest::bound_local_socket(), true, std::move(parts));
		server->init();
		server->setPrivilegeSource(
				[](const std::string &) { return std::set<std::string>{"interact"}; });
		ItemDefinition hand;
		hand.name = "";
		hand.type = ITEM_TOOL;
		ToolGroupCap cap;
		cap.times = {{3, 0.25f}};
		hand.tool_capabilities = std::make_unique<ToolCapabilities>(
				1.0f, 0, ToolGCMap{{"oddly_breakable_by_hand", cap}}, DamageGroup{});
		server->getWritableItemDefManager()->registerItem(hand);
		ContentFeatures f;
		f.name = "bench:dirt";
		f.groups = {{"oddly_breakable_by_hand", 3}};
		const content_t dirt = server->getWritableNodeDefManager()->set(f.name, std::move(f));
		MapBlock *block = server->getEnv()->getServerMap().emergeBlock(v3s16(0, 0, 0), true);
		vxtest::fill(*block, MapNode(CONTENT_AIR));
		server->getEnv()->getServerMap().setNode(v3s16(1, 0, 0), MapNode(dirt));
		player = new RemotePlayer("ann", server->getItemDefManager());
		sao = server->getEnv()->loadPlayer(player, 2);
		sao->setPos(v3f());
	}

	std::string file(const std::string &name) const { return dir.path() + "/" + name; }
	void write(const std::string &name, const std::string &text) const
	{
		std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
		std::ofstream(file(name)) << text;
	}

	vxtest::GlobalSettings settings;
	BenchDir dir;
	std::vector<std::string> calls;
	SilentNodes nodes;
	std::unique_ptr<Server> server;
	RemotePlayer *player = nullptr;
	PlayerSAO *sao = nullptr;
};

void BM_InteractDigging(benchmark::State &state)
{
	DiggingServer s;
	Messages messages;
	for (auto _ : state) {
		NetworkPacket pkt = messages.next();
		s.server->ProcessData(&pkt);
		// Room in the pool for every dig.
		s.sao->getDigPool().drain(100.0f);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InteractDigging);

// The limit: the same messages read into their fields.
void BM_InteractReadOnly(benchmark::State &state)
{
	Messages messages;
	for (auto _ : state) {
		NetworkPacket pkt = messages.next();
		u8 action;
		u16 item;
		pkt >> action >> item;
		std::istringstream is(pkt.readLongString(), std::ios::binary);
		PointedThing pt;
		pt.deSerialize(is);
		v3s32 ps, ss;
		s32 pitch, yaw;
		u32 keys;
		u8 fov, range;
		pkt >> ps >> ss >> pitch >> yaw >> keys >> fov >> range;
		benchmark::DoNotOptimize(pt);
		benchmark::DoNotOptimize(ps);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InteractReadOnly);

} // namespace

BENCHMARK_MAIN();
