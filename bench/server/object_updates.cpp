// What every step tells the clients about objects and map changes, on a
// real server (client table, environment, map) over a transport that only
// counts what it is given,
// each beside the bare loop that bounds it in the same run:
// - the range update of 50 clients among 2,000 objects once everything is
//   known (ms per step), beside a distance scan of 50 x 2,000 positions in
//   flat arrays; the steady update of 200 players who all see each other;
//   and the first update, in which every client learns every object in its
//   range;
// - forwarding 3 messages of each of 2,000 objects to 50 clients that know
//   them all (messages delivered per second), beside appending the same
//   framed bytes to 50 buffers;
// - draining 10,000 node changes for 20 clients (ms), beside building the
//   10,000 messages alone.
#include <benchmark/benchmark.h>

#include <random>

#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "tests/server/core/object_updates_fixture.h"

namespace
{

constexpr int UPDATE_CLIENTS = 50;
constexpr int UPDATE_OBJECTS = 2000;

// Players and objects spread over a cube of 300 nodes: each client sees a
// part of the objects within the default 128 nodes.
struct UpdateCrowd
{
	explicit UpdateCrowd(int clients, int objects) : s(nullptr, false)
	{
		std::mt19937 rng(11);
		std::uniform_real_distribution<f32> coord(-1500.0f, 1500.0f);
		for (int i = 0; i < clients; i++) {
			const v3f pos(coord(rng), coord(rng), coord(rng));
			s.connect((session_t)(2 + i), "p" + std::to_string(i), pos);
			player_pos.push_back(pos);
		}
		for (int i = 0; i < objects; i++) {
			const v3f pos(coord(rng), coord(rng), coord(rng));
			vxtest::TestObject *obj = s.addObject(pos, 101, std::string(40, 'i'));
			this->objects.push_back(obj);
			object_pos.push_back(pos);
		}
	}
	void forgetAll()
	{
		for (int i = 0; i < (int)player_pos.size(); i++)
			s.client((session_t)(2 + i))->m_known_objects.clear();
		for (vxtest::TestObject *o : objects)
			o->m_known_by_count = 0;
	}

	vxtest::ObjectUpdatesServer s;
	std::vector<v3f> player_pos;
	std::vector<vxtest::TestObject *> objects;
	std::vector<v3f> object_pos;
};

void BM_RangeUpdateSteady50x2000(benchmark::State &state)
{
	UpdateCrowd crowd(UPDATE_CLIENTS, UPDATE_OBJECTS);
	crowd.s.rangeUpdate();
	const size_t before = crowd.s.counting->messages;
	for (auto _ : state)
		crowd.s.rangeUpdate();
	if (crowd.s.counting->messages != before)
		state.SkipWithError("a steady crowd should need no update");
}
BENCHMARK(BM_RangeUpdateSteady50x2000)->Unit(benchmark::kMillisecond);

// Two hundred players, each seeing every other (players have no distance
// limit by default): the steady update is one walk of the objects per
// client.
void BM_RangeUpdateSteady200Players(benchmark::State &state)
{
	UpdateCrowd crowd(200, 0);
	crowd.s.rangeUpdate();
	const size_t before = crowd.s.counting->messages;
	for (auto _ : state)
		crowd.s.rangeUpdate();
	if (crowd.s.counting->messages != before)
		state.SkipWithError("a steady crowd should need no update");
	state.counters["known"] = (double)crowd.s.client(2)->m_known_objects.size();
}
BENCHMARK(BM_RangeUpdateSteady200Players)->Unit(benchmark::kMillisecond);

void BM_RangeUpdateFirst50x2000(benchmark::State &state)
{
	UpdateCrowd crowd(UPDATE_CLIENTS, UPDATE_OBJECTS);
	size_t added = 0;
	for (auto _ : state) {
		state.PauseTiming();
		crowd.forgetAll();
		state.ResumeTiming();
		crowd.s.rangeUpdate();
		state.PauseTiming();
		added = 0;
		for (int i = 0; i < UPDATE_CLIENTS; i++)
			added += crowd.s.client((session_t)(2 + i))->m_known_objects.size();
		state.ResumeTiming();
	}
	state.counters["known"] = (double)added;
}
BENCHMARK(BM_RangeUpdateFirst50x2000)->Unit(benchmark::kMillisecond);

void BM_LimitDistanceScan50x2000(benchmark::State &state)
{
	UpdateCrowd crowd(UPDATE_CLIENTS, UPDATE_OBJECTS);
	const float r2 = 1280.0f * 1280.0f;
	for (auto _ : state) {
		size_t in_range = 0;
		for (const v3f &p : crowd.player_pos)
			for (const v3f &o : crowd.object_pos)
				in_range += o.getDistanceFromSQ(p) <= r2;
		benchmark::DoNotOptimize(in_range);
	}
}
BENCHMARK(BM_LimitDistanceScan50x2000)->Unit(benchmark::kMillisecond);

void BM_Forward3MessagesOf2000To50(benchmark::State &state)
{
	UpdateCrowd crowd(UPDATE_CLIENTS, UPDATE_OBJECTS);
	KnownObjectIds all;
	for (vxtest::TestObject *o : crowd.objects)
		all.insert(o->getId());
	for (int i = 0; i < UPDATE_CLIENTS; i++)
		crowd.s.client((session_t)(2 + i))->m_known_objects = all;
	std::lock_guard<std::mutex> lock(crowd.s.server->getEnvMutex());
	for (auto _ : state) {
		state.PauseTiming();
		for (vxtest::TestObject *o : crowd.objects) {
			o->queue(std::string("\x06" "animation-frames", 17));
			o->queue(std::string("\x00" "some-properties", 16));
			o->queue(std::string("\x01" "position-and-speed", 19), false);
		}
		crowd.s.env->step(0.001f);
		state.ResumeTiming();
		crowd.s.server->sendActiveObjectMessagesToClients();
	}
	state.SetItemsProcessed(state.iterations() * 3 * UPDATE_OBJECTS * UPDATE_CLIENTS);
	state.counters["sends_per_step"] =
			(double)crowd.s.counting->messages / (double)state.iterations();
}
BENCHMARK(BM_Forward3MessagesOf2000To50)->Unit(benchmark::kMillisecond);

void BM_LimitAppendFramedBytesTo50(benchmark::State &state)
{
	std::vector<std::string> framed;
	for (int i = 0; i < UPDATE_OBJECTS; i++) {
		for (const std::string &data : {std::string("\x06" "animation-frames", 17),
					 std::string("\x00" "some-properties", 16),
					 std::string("\x01" "position-and-speed", 19)}) {
			std::string f;
			ActiveObjectMessage((u16)i, true, data).appendTo(f);
			framed.push_back(f);
		}
	}
	std::vector<std::string> buffers(UPDATE_CLIENTS);
	for (auto _ : state) {
		for (std::string &b : buffers) {
			b.clear();
			for (const std::string &f : framed)
				b.append(f);
		}
		benchmark::DoNotOptimize(buffers.data());
	}
	state.SetItemsProcessed(state.iterations() * 3 * UPDATE_OBJECTS * UPDATE_CLIENTS);
}
BENCHMARK(BM_LimitAppendFramedBytesTo50)->Unit(benchmark::kMillisecond);

// 20 players 8 nodes apart on a line through the changed blocks, each
// holding them: the near ones get single node messages, the far ones the
// blocks again.
struct EditCrowd
{
	EditCrowd() : s(nullptr, false)
	{
		s.loadBlocks(2);
		for (int i = 0; i < 20; i++) {
			const session_t id = (session_t)(2 + i);
			s.connect(id, "p" + std::to_string(i), v3f(-800.0f + 80.0f * i, 0, 0));
		}
		giveAll();
		std::mt19937 rng(5);
		std::uniform_int_distribution<int> coord(-32, 31);
		for (int i = 0; i < 10000; i++) {
			MapEditEvent e;
			e.type = MEET_ADDNODE;
			e.pos = v3s16(coord(rng), coord(rng), coord(rng));
			e.node = MapNode(CONTENT_AIR, 0, (u8)i);
			e.changed_blocks.push_back(getNodeBlockPos(e.pos));
			events.push_back(e);
		}
	}
	// Far clients lose the changed blocks in every drain.
	void giveAll()
	{
		for (int i = 0; i < 20; i++)
			for (s16 z = -2; z <= 2; z++)
				for (s16 y = -2; y <= 2; y++)
					for (s16 x = -2; x <= 2; x++)
						s.giveBlock((session_t)(2 + i), v3s16(x, y, z));
	}

	vxtest::ObjectUpdatesServer s;
	std::vector<MapEditEvent> events;
};

void BM_Drain10000EventsFor20Clients(benchmark::State &state)
{
	EditCrowd crowd;
	for (auto _ : state) {
		state.PauseTiming();
		crowd.giveAll();
		for (const MapEditEvent &e : crowd.events)
			crowd.s.server->onMapEditEvent(e);
		state.ResumeTiming();
		crowd.s.drain();
	}
	state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Drain10000EventsFor20Clients)->Unit(benchmark::kMillisecond);

void BM_LimitBuild10000NodeMessages(benchmark::State &state)
{
	EditCrowd crowd;
	for (auto _ : state) {
		for (const MapEditEvent &e : crowd.events) {
			NetworkPacket pkt(TOCLIENT_ADDNODE, 11);
			pkt << e.pos << e.node.param0 << e.node.param1 << e.node.param2 << (u8)0;
			benchmark::DoNotOptimize(pkt.getSize());
		}
	}
	state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_LimitBuild10000NodeMessages)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
