// The per-player work of a running server, each beside the bare work that
// bounds it in the same run:
// - one position report through the dispatch, read, applied and checked by
//   the movement anticheat, beside reading the same 47 bytes into a record;
// - one server step of 100 player objects standing in water and in a
//   damaging node (breath, drowning, node damage, the pools), beside the
//   four map reads per player that step cannot do without.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/encoding/serialize.h"
#include "bench/support/game_server.h"
#include "net/protocol/networkpacket.h"
#include "tests/server/world/environment_fakes.h"
#include "tests/support/global_settings.h"
#include "tests/support/test_map.h"
#include "world/map/map.h"
#include "world/nodes/nodedef.h"
#include "world/objects/player_object_server.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

std::string report(s32 x)
{
	std::string raw(2 + 47, '\0');
	u8 *p = reinterpret_cast<u8 *>(raw.data());
	writeU16(p, 0x23);
	p += 2;
	const s32 fields[] = {x, 0, 0, 0, 0, 0, 1000, 2000};
	for (s32 v : fields) {
		writeS32(p, v);
		p += 4;
	}
	writeU32(p, 1); // up
	p[4] = 80;
	p[5] = 10;
	p[6] = 0;
	writeF32(p + 7, 1.0f);
	writeF32(p + 11, 0.0f);
	return raw;
}

void BM_PositionReport(benchmark::State &state)
{
	vxtest::GlobalSettings settings;
	vxbench::GameServer game(0);
	game.server->init();
	auto *clients = static_cast<vxtest::FakeClients *>(game.server->getClients());
	clients->add(2, CS_Active);
	auto *player = new RemotePlayer("ann", game.server->getItemDefManager());
	PlayerSAO *sao = game.server->getEnv()->loadPlayer(player, 2);
	sao->step(6.0f, false);
	sao->step(6.0f, false);
	// Moves of one node, back and forth, each within the budget.
	const std::string reports[2] = {report(1000), report(0)};
	size_t i = 0;
	for (auto _ : state) {
		const std::string &raw = reports[i++ & 1];
		NetworkPacket pkt;
		pkt.putRawPacket(reinterpret_cast<const u8 *>(raw.data()), (u32)raw.size(), 2);
		game.server->ProcessData(&pkt);
		sao->getMovePool().drain(1.0f);
	}
	benchmark::DoNotOptimize(sao->getBasePosition());
	state.SetItemsProcessed(state.iterations());
	// The server drops its Lua state before its environment, and the
	// environment tells the state about every object it still holds.
	game.server->getEnv()->getActiveObjectMgr().clearIf([&](ServerActiveObject *obj, u16) {
		game.script().removeObjectReference(obj);
		obj->removingFromEnvironment();
		return true;
	});
	player->setPlayerSAO(nullptr);
	game.server->getEnv()->removePlayer(player);
}
BENCHMARK(BM_PositionReport)->Unit(benchmark::kMicrosecond);

// The limit: the record read field by field from a packet.
void BM_PositionReportReadOnly(benchmark::State &state)
{
	const std::string raw = report(1000);
	for (auto _ : state) {
		NetworkPacket pkt;
		pkt.putRawPacket(reinterpret_cast<const u8 *>(raw.data()), (u32)raw.size(), 2);
		v3s32 ps, ss;
		s32 pitch, yaw;
		u32 keys;
		u8 fov, range, bits;
		f32 speed, dir;
		pkt >> ps >> ss >> pitch >> yaw >> keys >> fov >> range >> bits >> speed >> dir;
		benchmark::DoNotOptimize(ps);
		benchmark::DoNotOptimize(dir);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PositionReportReadOnly)->Unit(benchmark::kMicrosecond);

// The server as the objects need it for a step: the map and definitions,
// nothing sent anywhere.
class QuietServer : public IPlayerObjectServer
{
public:
	QuietServer(Map &map, const NodeDefManager *ndef) : m_map(map), m_ndef(ndef) {}
	Map &getMap() override { return m_map; }
	const NodeDefManager *getNodeDefManager() override { return m_ndef; }
	f32 getMaxLagEstimate() override { return 0.1f; }
	f32 getRecommendedSendInterval() override { return 0.1f; }
	v3f findSpawnPos() override { return v3f(); }
	void sendHP(u16, u16, bool) override {}
	void sendBreath(u16, u16) override {}
	void sendBlock(u16, v3s16) override {}
	void sendMovePlayer(PlayerSAO *) override {}
	void sendMovePlayerRel(u16, v3f) override {}
	void handlePlayerHPChange(PlayerSAO *, const PlayerHPChangeReason &) override {}
	void playerEvent(PlayerSAO *, const std::string &) override {}
	s32 onPlayerHPChange(PlayerSAO *, s32 change, const PlayerHPChangeReason &) override
	{
		return change;
	}
	bool onPunchPlayer(PlayerSAO *, ServerActiveObject *, f32, const ToolCapabilities &, v3f,
			s32) override
	{
		return false;
	}
	bool onRespawnPlayer(PlayerSAO *) override { return true; }
	void onRightClickPlayer(PlayerSAO *, ServerActiveObject *) override {}

private:
	Map &m_map;
	const NodeDefManager *m_ndef;
};

// 100 players on a 10 x 10 grid: the even ones with water at the eyes, the
// odd ones in lava to the knees.
struct PlayerCrowd
{
	PlayerCrowd()
	{
		water = game.hazard("bench:water", 1, 0);
		lava = game.hazard("bench:lava", 0, 1);
		map.makeBlocks(v3s16(0, 0, 0), v3s16(1, 0, 1), MapNode(CONTENT_AIR));
		env.setPlayerObjectServer(&server);
		for (int i = 0; i < 100; i++) {
			const v3s16 node(2 + (i % 10) * 2, 2, 2 + (i / 10) * 2);
			if (i % 2 == 0)
				map.setNode(node + v3s16(0, 2, 0), MapNode(water));
			else
				map.setNode(node, MapNode(lava));
			auto *player = new RemotePlayer("p" + std::to_string(i), nullptr);
			records.emplace_back(player);
			auto sao = std::make_unique<PlayerSAO>(&env, player, (u16)(i + 1), false);
			sao->setBasePosition(v3f(node.X, node.Y, node.Z) * 10.0f);
			// Immortal to HP loss only: the checks still run in full.
			sao->setHPRaw(20);
			objects.push_back(sao.get());
			env.addActiveObject(std::move(sao));
		}
	}
	~PlayerCrowd() { env.setPlayerObjectServer(nullptr); }

	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game;
	content_t water, lava;
	vxtest::TestMap map{&game};
	QuietServer server{map, game.getNodeDefManager()};
	vxtest::CallbackRecorder script;
	ServerEnvironment env{&script};
	std::vector<std::unique_ptr<RemotePlayer>> records;
	std::vector<PlayerSAO *> objects;
};

void BM_StepHundredPlayers(benchmark::State &state)
{
	PlayerCrowd crowd;
	for (auto _ : state) {
		// Each step is long enough for every timer to fire.
		for (PlayerSAO *sao : crowd.objects) {
			sao->step(2.0f, true);
			sao->setHPRaw(20);
			sao->setBreath(5, false);
			while (!sao->m_messages_out.empty())
				sao->m_messages_out.pop();
		}
	}
	state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_StepHundredPlayers)->Unit(benchmark::kMicrosecond);

// The limit: the node reads of the step (eyes twice, three body heights).
void BM_StepHundredPlayersNodeReads(benchmark::State &state)
{
	PlayerCrowd crowd;
	const NodeDefManager *ndef = crowd.game.getNodeDefManager();
	for (auto _ : state) {
		u32 sum = 0;
		for (PlayerSAO *sao : crowd.objects) {
			const v3f p = sao->getBasePosition();
			const v3s16 n((s16)(p.X / 10), (s16)(p.Y / 10), (s16)(p.Z / 10));
			for (s16 dy : {2, 2, 0, 1, 2})
				sum += ndef->get(crowd.map.getNode(n + v3s16(0, dy, 0))).drowning;
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_StepHundredPlayersNodeReads)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
