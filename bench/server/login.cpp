// The login's cost on the server:
// - CPU per SRP login (SRP_BYTES_A and SRP_BYTES_M through the receive
//   phase), beside the floor: the same SRP-6a server arithmetic called
//   directly; logins per second per core is 1000 / ms;
// - INIT to Active over the loopback transport for a game of 1,000 node
//   and 1,000 item definitions, beside the same login with none (the
//   client's own work included: its verifier, reading the content).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>

#include "base/crypto/auth.h"
#include "base/crypto/srp.h"
#include "net/transport/connection.h"
#include "server/core/server.h"
#include "tests/server/core/login_server.h"
#include "tests/server/core/server_world_files.h"
#include "tests/support/scripted_client.h"
#include "tests/support/scripted_login.h"
#include "world/items/itemdef.h"
#include "world/nodes/nodedef.h"

namespace
{

void BM_SrpLoginServerCpu(benchmark::State &state)
{
	vxtest::LoginServer s;
	s.script->auth["sam"] = [] {
		std::string verifier, salt;
		generate_srp_verifier_and_salt("sam", "pw", &verifier, &salt);
		return encode_srp_verifier(verifier, salt);
	}();
	session_t peer = 2;
	for (auto _ : state) {
		state.PauseTiming();
		peer = peer >= 60000 ? 2 : peer + 1;
		s.arrive(peer);
		s.hello(peer, "sam");
		vxtest::SrpProof proof("sam", "pw");
		const std::string a = vxtest::LoginMessages::bytesA(proof.a, 1);
		s.con->sends.clear();
		state.ResumeTiming();
		s.send(peer, 0x51, a);
		state.PauseTiming();
		const std::string m = vxtest::LoginMessages::str16(proof.answer(s.lastPayload(peer, 0x60)));
		state.ResumeTiming();
		s.send(peer, 0x52, m);
		state.PauseTiming();
		if (s.state(peer) != CS_AwaitingInit2)
			state.SkipWithError("the login was refused");
		s.leave(peer);
		s.con->sends.clear();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SrpLoginServerCpu)->Unit(benchmark::kMillisecond);

// The floor: the verifier made from A, then M checked, with nothing
// around it.
void BM_SrpArithmeticFloor(benchmark::State &state)
{
	std::string verifier, salt;
	generate_srp_verifier_and_salt("sam", "pw", &verifier, &salt);
	for (auto _ : state) {
		state.PauseTiming();
		vxtest::SrpProof proof("sam", "pw");
		state.ResumeTiming();
		unsigned char *bytes_b = nullptr;
		size_t len_b = 0;
		SRPVerifier *ver = srp_verifier_new(SRP_SHA256, SRP_NG_2048, "sam",
				(const unsigned char *)salt.data(), salt.size(),
				(const unsigned char *)verifier.data(), verifier.size(),
				(const unsigned char *)proof.a.data(), proof.a.size(), nullptr, 0, &bytes_b,
				&len_b, nullptr, nullptr);
		state.PauseTiming();
		std::string s_b = vxtest::LoginMessages::str16(salt) +
				vxtest::LoginMessages::str16(std::string((char *)bytes_b, len_b));
		const std::string m = proof.answer(s_b);
		state.ResumeTiming();
		unsigned char *hamk = nullptr;
		srp_verifier_verify_session(ver, (const unsigned char *)m.data(), &hamk);
		if (!hamk)
			state.SkipWithError("the proof did not match");
		srp_verifier_delete(ver);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SrpArithmeticFloor)->Unit(benchmark::kMillisecond);

// A running server on 127.0.0.1 with `extra` more node and item
// definitions.
struct LoopbackServer
{
	explicit LoopbackServer(int extra)
	{
		porting::path_user = dir.path();
		vxtest::write_server_world_files(dir);
		ServerParts parts;
		parts.make_connection = [](UDPSocket &&sock, con::PeerHandler *handler)
				-> std::unique_ptr<con::IConnection> {
			return std::make_unique<con::Connection>(con::MAX_PACKET_SIZE, 30.0f,
					std::move(sock), true, handler);
		};
		parts.make_scripting = [this](Server *) {
			return std::make_unique<vxtest::FakeScriptHost>(&calls);
		};
		server = std::make_unique<Server>(dir.file("worlds/w"),
				SubgameSpec("testgame", dir.file("games/testgame"),
						dir.file("games/testgame/mods")),
				false, vxtest::bound_local_socket(), true, std::move(parts));
		server->init();
		for (int i = 0; i < extra; i++) {
			ContentFeatures f;
			f.name = "bench:node" + std::to_string(i);
			server->getWritableNodeDefManager()->set(f.name, std::move(f));
			ItemDefinition item;
			item.type = ITEM_CRAFT;
			item.name = "bench:item" + std::to_string(i);
			item.description = "Item " + std::to_string(i);
			server->getWritableItemDefManager()->registerItem(item);
		}
		server->startThread();
	}
	~LoopbackServer()
	{
		server->stopThread();
		server.reset();
	}

	vxtest::GlobalSettings settings;
	vxtest::TempDir dir;
	std::vector<std::string> calls;
	std::unique_ptr<Server> server;
};

void BM_InitToActiveOverLoopback(benchmark::State &state)
{
	LoopbackServer s((int)state.range(0));
	const u16 port = s.server->getBindAddr().getPort();
	int n = 0;
	for (auto _ : state) {
		state.PauseTiming();
		auto client = std::make_unique<vxtest::ScriptedClient>(port);
		if (!client->waitConnected()) {
			state.SkipWithError("no connection");
			break;
		}
		state.ResumeTiming();
		if (!vxtest::join(*client, "p" + std::to_string(n++), "pw")) {
			state.SkipWithError("the join failed");
			break;
		}
		state.PauseTiming();
		client->disconnect();
		client.reset();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations());
}
// 0: the same login with only the built-in definitions, for the share of
// the content.
BENCHMARK(BM_InitToActiveOverLoopback)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
