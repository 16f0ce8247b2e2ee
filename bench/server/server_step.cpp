// One server step and its block sending over a loaded world:
// - AsyncRunStep with 0, 10 and 50 clients in the game, each with its
//   player at the origin and the 1,000 blocks around it to be sent again in
//   every step (ms per step: the time column);
// - the sending pass for 10 clients wanting the same blocks, where one
//   serialisation of each block serves every client, beside the bare loops
//   of serialising once per block and once per client and block (blocks/s).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <fstream>
#include <memory>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "bench/support/bench_dir.h"
#include "server/clients/clientiface.h"
#include "server/core/server.h"
#include "server/world/emerge.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "tests/support/global_settings.h"
#include "tests/support/server_fakes.h"
#include "world/block/mapblock.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

// Counts what would go out instead of keeping it.
class CountingConnection : public vxtest::ScriptedConnection
{
public:
	CountingConnection() : ScriptedConnection(nullptr) {}
	void Send(session_t, u8, NetworkPacket *, bool) override { sent++; }
	size_t sent = 0;
};

void write(const std::string &path, const std::string &text)
{
	std::filesystem::create_directories(std::filesystem::path(path).parent_path());
	std::ofstream(path) << text;
}

// A server over a world whose blocks in [-half, half) exist, with `clients`
// peers in the game.
class StepWorld
{
public:
	StepWorld(int clients, s16 half)
	{
		m_old_user = porting::path_user;
		porting::path_user = m_dir.path();
		g_settings->set("mg_name", "singlenode");
		// Nothing is generated, nothing saved while timing; each client may
		// have every block in flight at once.
		g_settings->set("max_block_generate_distance", "0");
		g_settings->set("max_block_send_distance", std::to_string(half));
		g_settings->set("server_map_save_interval", "1000000");
		g_settings->set("max_simultaneous_block_sends_per_client", "1000");
		g_settings->set("max_users", "100");
		write(m_dir.path() + "/games/g/game.conf", "title = G\n");
		std::filesystem::create_directories(m_dir.path() + "/games/g/mods");
		const std::string world = m_dir.path() + "/worlds/w";
		write(world + "/world.zm", "gameid = g\nbackend = dummy\nplayer_backend = dummy\n"
				"auth_backend = dummy\nmod_storage_backend = dummy\n");
		ServerParts parts;
		parts.make_connection = [this](UDPSocket &&, con::PeerHandler *) {
			auto c = std::make_unique<CountingConnection>();
			con = c.get();
			return c;
		};
		parts.make_scripting = [this](Server *) {
			return std::make_unique<vxtest::FakeScriptHost>(&m_calls);
		};
		server = std::make_unique<Server>(world,
				SubgameSpec("g", m_dir.path() + "/games/g", m_dir.path() + "/games/g/mods"),
				false, vxtest::bound_local_socket(), true, std::move(parts));
		server->init();

		ServerMap &map = server->getEnv()->getServerMap();
		for (s16 x = -half; x < half; x++)
			for (s16 y = -half; y < half; y++)
				for (s16 z = -half; z < half; z++) {
					map.emergeBlock(v3s16(x, y, z), true)->setGenerated(true);
					positions.emplace_back(x, y, z);
				}
		for (int i = 0; i < clients; i++)
			connect((session_t)(2 + i));
		server->AsyncRunStep(0.0f, true);
		server->getEmergeManager()->stopThreads();
	}
	~StepWorld()
	{
		server.reset();
		porting::path_user = m_old_user;
	}

	// Every client wants every block again.
	void forgetSent()
	{
		ClientInterface *clients = server->getClients();
		for (session_t id : clients->getClientIDs(CS_Active))
			clients->getClientNoEx(id, CS_Active)->SetBlocksNotSent(positions);
	}

	vxtest::GlobalSettings settings;
	std::unique_ptr<Server> server;
	CountingConnection *con = nullptr;
	std::vector<v3s16> positions;

private:
	void connect(session_t id)
	{
		con::IPeer peer(id);
		server->peerAdded(&peer);
		ClientInterface *clients = server->getClients();
		RemoteClient *client = clients->getClientNoEx(id, CS_Created);
		client->setName("p" + std::to_string(id));
		client->setPendingSerializationVersion(29);
		for (ClientStateEvent e : {CSE_ServerHello, CSE_AuthAccepted, CSE_GotInit2,
					 CSE_SetDefinitionsSent, CSE_ClientReady})
			clients->event(id, e);
		auto *player = new RemotePlayer("p" + std::to_string(id), server->getItemDefManager());
		server->getEnv()->loadPlayer(player, id);
	}

	BenchDir m_dir;
	std::string m_old_user;
	std::vector<std::string> m_calls;
};

// Times `pass` with every block wanted again before each run (untimed);
// the messages it sent, summed.
template <typename Pass>
size_t timed_passes(benchmark::State &state, StepWorld &w, Pass pass)
{
	size_t sent = 0;
	for (auto _ : state) {
		state.PauseTiming();
		w.forgetSent();
		w.con->sent = 0;
		state.ResumeTiming();
		pass();
		sent += w.con->sent;
	}
	return sent;
}

void BM_AsyncRunStep(benchmark::State &state)
{
	StepWorld w((int)state.range(0), 5);
	const size_t sent = timed_passes(state, w, [&] { w.server->AsyncRunStep(0.1f, false); });
	w.server->getEmergeManager()->stopThreads();
	state.counters["messages_per_step"] = (double)sent / (double)state.iterations();
}
BENCHMARK(BM_AsyncRunStep)->Arg(0)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

// 8x8x8 = 512 blocks; 10 clients ask for those in their view.
void BM_SendBlocks_SharedSerialisation(benchmark::State &state)
{
	StepWorld w(10, 4);
	const size_t sent = timed_passes(state, w, [&] { w.server->SendBlocks(0.1f); });
	state.SetItemsProcessed((int64_t)sent);
	state.counters["blocks_per_pass"] = (double)sent / (double)state.iterations();
}
BENCHMARK(BM_SendBlocks_SharedSerialisation)->Unit(benchmark::kMillisecond);

// Bare loops over the same 500 blocks for 10 clients: the pass without a
// cache costs at least one serialisation per client and block, with one at
// least one per block.
void serialise_and_send(benchmark::State &state, bool once_per_block)
{
	StepWorld w(10, 4);
	ServerMap &map = w.server->getEnv()->getServerMap();
	std::vector<MapBlock *> blocks;
	for (size_t i = 0; i < 500; i++)
		blocks.push_back(map.getBlockNoCreateNoEx(w.positions[i]));
	for (auto _ : state) {
		for (MapBlock *b : blocks) {
			SerializedBlockCache::Bytes data;
			if (once_per_block)
				data = std::make_shared<const std::string>(w.server->serializeBlockForNet(b, 29));
			for (session_t peer = 2; peer < 12; peer++) {
				if (!once_per_block)
					data = std::make_shared<const std::string>(
							w.server->serializeBlockForNet(b, 29));
				w.server->sendBlockData(peer, b->getBlockPos(), data);
			}
		}
	}
	state.SetItemsProcessed((int64_t)state.iterations() * 5000);
}

// Every message received and every client's turn in a step looks its
// client's record up: 500 records, in a shuffled order.
void BM_ClientLookup500(benchmark::State &state)
{
	ClientInterface clients(nullptr);
	std::vector<session_t> ids;
	for (session_t id = 2; id < 502; id++) {
		clients.CreateClient(id);
		ids.push_back(id);
	}
	std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
	size_t found = 0;
	for (auto _ : state) {
		for (session_t id : ids)
			found += clients.getClientNoEx(id, CS_Created) ? 1 : 0;
	}
	benchmark::DoNotOptimize(found);
	state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)ids.size());
}
BENCHMARK(BM_ClientLookup500)->Unit(benchmark::kMicrosecond);

void BM_Bare_SerialiseOncePerBlock(benchmark::State &state)
{
	serialise_and_send(state, true);
}
BENCHMARK(BM_Bare_SerialiseOncePerBlock)->Unit(benchmark::kMillisecond);

void BM_Bare_SerialisePerClientAndBlock(benchmark::State &state)
{
	serialise_and_send(state, false);
}
BENCHMARK(BM_Bare_SerialisePerClientAndBlock)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
