// Clients that do odd things to block selection: none of them may make one
// client's walk unbounded in work or memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <set>
#include <vector>

#include "tests/server/clients/plain_block_selection.h"

namespace
{

using vxtest::SlowEmerge;
using vxtest::Terrain;

BlockSendLimits bad_input_limits()
{
	BlockSendLimits l;
	l.max_send_distance = 6;
	l.send_optimize_distance = 2;
	l.max_generate_distance = 5;
	l.max_simultaneous_sends = 12;
	l.max_occlusion_checks = 10;
	return l;
}

struct BadClientCase
{
	const char *name;
	std::function<ClientView(int step)> view;
	bool acknowledge = true;
	int steps = 200;
	// The walk must have run into its allowance of traces: the bound is
	// what holds the work down.
	bool reaches_trace_allowance = false;
};

v3f bad_input_dir(f32 yaw)
{
	return v3f(std::sin(yaw), -0.2f, std::cos(yaw));
}

TEST(BlockSelectionBadInput, WorkAndMemoryStayBounded)
{
	const f32 fov = 72.0f * std::numbers::pi_v<f32> / 180.0f;
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	const BadClientCase cases[] = {
		{"never acknowledges",
				[&](int i) {
					return ClientView{v3f(0.5f * i, 100.0f, 0.0f), bad_input_dir(0.3f), fov, 0};
				},
				false, 700},
		{"at the map's far corner",
				[&](int i) {
					return ClientView{v3f(310000.0f, 310000.0f - i, 309990.0f),
							bad_input_dir(0.8f), fov, 0};
				}},
		{"at the map's near corner",
				[&](int i) {
					return ClientView{v3f(-310000.0f, -310000.0f + i, -310000.0f),
							bad_input_dir(-2.3f), fov, 0};
				}},
		{"teleported into the ground every step",
				[&](int i) {
					const s32 r = (i * 7919) % 1000;
					return ClientView{v3f((f32)(r % 100 - 50) * 15, -100.0f - (f32)(r % 7) * 30,
											  (f32)((r * 31) % 100 - 50) * 15),
							bad_input_dir(r * 0.1f), fov, 0};
				},
				true, 200, true},
		{"asks for the widest view range",
				[&](int i) {
					return ClientView{v3f(1.0f * i, 90.0f, 0.0f), bad_input_dir(1.0f), fov, 255};
				}},
		{"asks for no view range",
				[&](int i) {
					return ClientView{v3f(1.0f * i, 90.0f, 0.0f), bad_input_dir(1.0f), fov, 0};
				}},
		{"reports no number for where it is",
				[&](int i) {
					return ClientView{v3f(nan, i % 2 ? nan : 50.0f, 1e30f), v3f(nan, 0, 0), nan,
							0};
				}},
	};

	const BlockSendLimits limits = bad_input_limits();
	const s32 side = 2 * limits.max_send_distance + 1;
	const u32 view_volume = (u32)(side * side * side);
	const s32 edge_blocks = limits.mapgen_limit / MAP_BLOCKSIZE;
	for (const BadClientCase &c : cases) {
		SCOPED_TRACE(c.name);
		Terrain t;
		RemoteClient client(7, limits);
		SlowEmerge emerge(t.game.getNodeDefManager());
		std::vector<std::vector<v3s16>> in_flight(c.steps + 3);
		std::vector<v3s16> to_make;
		std::set<v3s16> ever_sent;
		size_t sent_again = 0;
		u32 most_checks = 0;
		for (int i = 0; i < c.steps; i++) {
			for (v3s16 p : to_make)
				if (!t.map.getBlockNoCreateNoEx(p))
					t.make(p);
			to_make.clear();
			for (auto &r : emerge.requests) {
				EXPECT_LE(std::abs(r.pos.X), edge_blocks);
				EXPECT_LE(std::abs(r.pos.Y), edge_blocks);
				EXPECT_LE(std::abs(r.pos.Z), edge_blocks);
				to_make.push_back(r.pos);
			}
			emerge.requests.clear();
			emerge.room = 3;

			std::vector<PrioritySortedBlockTransfer> q;
			client.selectBlocks(c.view(i), t.map, &emerge, 0.05f, q);
			const RemoteClient::WalkStats &walk = client.getLastWalk();
			ASSERT_LE(walk.visited, view_volume) << "step " << i;
			ASSERT_LE(walk.occlusion_checks, limits.max_occlusion_checks) << "step " << i;
			most_checks = std::max(most_checks, walk.occlusion_checks);
			ASSERT_LE(q.size(), limits.max_simultaneous_sends) << "step " << i;
			for (const PrioritySortedBlockTransfer &e : q) {
				ASSERT_LE(std::abs(e.pos.X), edge_blocks);
				ASSERT_LE(std::abs(e.pos.Y), edge_blocks);
				ASSERT_LE(std::abs(e.pos.Z), edge_blocks);
			}
			for (size_t k = 0; k < q.size() && k < 6; k++) {
				if (!ever_sent.insert(q[k].pos).second)
					sent_again++;
				client.SentBlock(q[k].pos);
				in_flight[i + 2].push_back(q[k].pos);
			}
			if (c.acknowledge) {
				for (v3s16 p : in_flight[i])
					client.GotBlock(p);
			}
			ASSERT_LE(client.getSendingCount(), limits.max_simultaneous_sends);
		}
		// The blocks never acknowledged go out again once their time is up.
		if (!c.acknowledge) {
			EXPECT_GT(sent_again, 0u);
		}
		if (c.reaches_trace_allowance) {
			EXPECT_EQ(most_checks, limits.max_occlusion_checks);
		}
	}
}

// A client that never says which blocks it dropped: once its record holds
// several view volumes of positions, the sent blocks far out of range are
// forgotten when the player moves on; those in range stay sent.
TEST(BlockSelectionBadInput, FarSentBlocksForgottenPastTheBound)
{
	Terrain t;
	BlockSendLimits limits = bad_input_limits();
	RemoteClient client(7, limits);
	const v3s16 near(1, 0, 1);
	client.SentBlock(near);
	client.GotBlock(near);
	size_t far_count = 0;
	for (s16 z = 0; z < 40; z++)
		for (s16 x = 0; x < 200; x++) {
			const v3s16 p(100 + x, -50, 100 + z);
			client.SentBlock(p);
			client.GotBlock(p);
			far_count++;
		}
	ASSERT_EQ(client.getSentCount(), far_count + 1);

	std::vector<PrioritySortedBlockTransfer> q;
	const f32 fov = 72.0f * std::numbers::pi_v<f32> / 180.0f;
	client.selectBlocks(ClientView{v3f(500, 60, 500), v3f(0, 0, 1), fov, 0}, t.map, nullptr,
			0.05f, q);
	EXPECT_TRUE(client.isBlockSent(near));
	EXPECT_FALSE(client.isBlockSent(v3s16(150, -50, 120)));
	EXPECT_EQ(client.getSentCount(), 1u);
	EXPECT_LT(client.getKnownPositionCount(), 100u);

	// Under the bound nothing is forgotten.
	RemoteClient small(8, limits);
	const v3s16 far_one(300, 0, 300);
	small.SentBlock(far_one);
	small.GotBlock(far_one);
	small.selectBlocks(ClientView{v3f(500, 60, 500), v3f(0, 0, 1), fov, 0}, t.map, nullptr, 0.05f,
			q);
	EXPECT_TRUE(small.isBlockSent(far_one));
	EXPECT_EQ(small.getSentCount(), 1u);
}

} // namespace
