// Server functions and player methods from a Lua loop in a started server
// of our game with 50 joined players: chat to all of them beside the same
// chat sent from the engine, player information beside the engine's own
// client lookup, and the look direction beside the cheapest native call.
#include <benchmark/benchmark.h>

#include "bench/support/game_server.h"
#include "script/lua/lua_headers.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/global_settings.h"
#include "world/objects/player_sao.h"

namespace
{

constexpr int API_PLAYERS = 50;
constexpr int API_CALLS_PER_RUN = 1000;

// A started server with API_PLAYERS players in the game ("p1".."p50", peers
// 2..51); every message to them is recorded, and dropped between runs.
struct JoinedServer
{
	JoinedServer() : game("")
	{
		game.server->init();
		clients = dynamic_cast<vxtest::FakeClients *>(game.server->getClients());
		for (int i = 1; i <= API_PLAYERS; i++) {
			const session_t peer = (session_t)(i + 1);
			const std::string name = "p" + std::to_string(i);
			clients->add(peer, CS_InitDone, 29);
			clients->clients[peer]->setName(name);
			clients->clients[peer]->net_proto_version = LATEST_PROTOCOL_VERSION;
			clients->clients[peer]->setAddress(Address(127, 0, 0, 1, (u16)(40000 + i)));
			clients->CreateClient(peer);
			{
				std::lock_guard<std::recursive_mutex> lock(clients->getLock());
				RemoteClient *record = clients->lockedGetClientNoEx(peer, CS_Invalid);
				record->setName(name);
				record->net_proto_version = LATEST_PROTOCOL_VERSION;
			}
			PlayerSAO *sao = game.server->StageTwoClientInit(peer);
			if (sao)
				players.push_back(sao);
			clients->clients[peer]->state = CS_Active;
		}
		vxtest::run_code(game.script(),
				"p = core.object_refs[" + std::to_string(players.at(0)->getId()) + "]");
	}
	~JoinedServer()
	{
		ServerEnvironment *env = game.server->getEnv();
		for (PlayerSAO *sao : players) {
			RemotePlayer *player = sao->getPlayer();
			player->setPlayerSAO(nullptr);
			env->removeObjectNow(sao);
			env->removePlayer(player);
		}
	}

	vxtest::GlobalSettings settings;
	vxbench::GameServer game;
	vxtest::FakeClients *clients = nullptr;
	std::vector<PlayerSAO *> players;
};

void api_loop(benchmark::State &state, const std::string &call, int items_per_call = 1)
{
	JoinedServer s;
	if (s.players.size() != API_PLAYERS) {
		state.SkipWithError("the players did not join");
		return;
	}
	// The console is not what is timed.
	s.game.server->setChatHooks({{}, {}, {}, [](const std::wstring &, const std::wstring &) {
	}});
	// Compiled once: the runs time the calls, not the compiler.
	vxtest::run_code(s.game.script(), "function bench_loop() for i = 1, " +
			std::to_string(API_CALLS_PER_RUN) + " do " + call + " end end");
	for (auto _ : state) {
		vxtest::run_code(s.game.script(), "bench_loop()");
		state.PauseTiming();
		s.clients->sent.clear();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * API_CALLS_PER_RUN * items_per_call);
}

// Messages delivered: one per player per call.
void BM_ChatSendAll(benchmark::State &state)
{
	api_loop(state, "core.chat_send_all('hello, everyone in the game')", API_PLAYERS);
}
BENCHMARK(BM_ChatSendAll);

// The limit of the one above: the same chat sent by the engine itself.
void BM_NotifyPlayersFromEngine(benchmark::State &state)
{
	JoinedServer s;
	s.game.server->setChatHooks({{}, {}, {}, [](const std::wstring &, const std::wstring &) {
	}});
	for (auto _ : state) {
		for (int i = 0; i < API_CALLS_PER_RUN; i++)
			s.game.server->notifyPlayers(L"hello, everyone in the game");
		state.PauseTiming();
		s.clients->sent.clear();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * API_CALLS_PER_RUN * API_PLAYERS);
}
BENCHMARK(BM_NotifyPlayersFromEngine);

void BM_GetPlayerInformation(benchmark::State &state)
{
	api_loop(state, "local t = core.get_player_information('p50')");
}
BENCHMARK(BM_GetPlayerInformation);

// The limit of the one above: the engine's own lookup of the same client.
void BM_GetClientInfoFromEngine(benchmark::State &state)
{
	JoinedServer s;
	RemotePlayer *player = s.players.back()->getPlayer();
	for (auto _ : state) {
		for (int i = 0; i < API_CALLS_PER_RUN; i++) {
			Server::ClientInfo info;
			benchmark::DoNotOptimize(s.game.server->getClientInfo(player->getPeerId(), info));
		}
	}
	state.SetItemsProcessed(state.iterations() * API_CALLS_PER_RUN);
}
BENCHMARK(BM_GetClientInfoFromEngine);

void BM_GetLookDir(benchmark::State &state)
{
	api_loop(state, "local d = p:get_look_dir()");
}
BENCHMARK(BM_GetLookDir);

// The limit: one of the cheapest native calls from the same loop.
void BM_OneNativeCallServerApi(benchmark::State &state)
{
	api_loop(state, "core.get_current_modname()");
}
BENCHMARK(BM_OneNativeCallServerApi)->Name("BM_OneNativeCall");

} // namespace

BENCHMARK_MAIN();
