// The client record's block selection beside the plain one
// (plain_block_selection.h), driven through the same recorded player paths
// on one terrain with the same sends, acknowledgements, node changes and
// emerge answers: their queues must agree step by step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <sstream>
#include <vector>

#include "tests/server/clients/plain_block_selection.h"

namespace
{

using vxtest::PlainSelector;
using vxtest::SlowEmerge;
using vxtest::Terrain;

struct Step
{
	v3f eye;
	v3f dir;
	// Nodes set this step (stone when true, else air), their blocks then
	// marked not sent for both, low priority when asked.
	std::vector<std::pair<v3s16, bool>> edits;
	bool low_priority = false;
	// Blocks the plain walk holds as hidden, within the distance where
	// missing blocks are asked for, unloaded this step (at most this
	// many, the first in its order).
	int unload_hidden = 0;
	// Radians; 0 is the client's usual 72 degrees.
	f32 fov = 0.0f;
	// Blocks the last queue held but the server did not send, unloaded
	// this step (at most this many, in the queue's order).
	int unload_unsent = 0;
	// Blocks made this step where neither walk asks for any (another
	// player's requests), those not made yet.
	std::vector<v3s16> made_elsewhere;
};

using Path = std::function<Step(int step, const Step &previous)>;

std::string where(int step, const char *what)
{
	std::ostringstream s;
	s << "step " << step << ": " << what;
	return s.str();
}

void run_side_by_side(const Path &path, int steps, const BlockSendLimits &limits,
		bool acknowledge = true)
{
	Terrain t;
	RemoteClient fast(7, limits);
	PlainSelector plain(7, limits);
	SlowEmerge emerge_fast(t.game.getNodeDefManager());
	SlowEmerge emerge_plain(t.game.getNodeDefManager());
	std::vector<std::vector<v3s16>> in_flight(steps + 4);
	std::vector<v3s16> to_make;
	std::vector<v3s16> unsent;
	Step s{v3f(0, 80, 0), v3f(0, 0, 1), {}, false};
	t.map.watchBlockDepartures();
	t.map.watchBlocksMade();
	const f32 fov = 72.0f * std::numbers::pi_v<f32> / 180.0f;
	// The server's table of crossed blocks, forgotten at each step's walks
	// as the server does; every third step the walk keeps its own.
	auto crossed = std::make_unique<WalkOcclusionBlocks>(t.map, t.map.getNodeDefManager());

	for (int i = 0; i < steps; i++) {
		s = path(i, s);
		for (auto &[node, solid] : s.edits) {
			if (!t.map.getBlockNoCreateNoEx(getNodeBlockPos(node)))
				continue;
			t.map.setNode(node, MapNode(solid ? t.stone : CONTENT_AIR));
			fast.SetBlockNotSent(getNodeBlockPos(node), s.low_priority);
			plain.notSent(getNodeBlockPos(node), s.low_priority);
		}
		int unloads = s.unload_hidden;
		for (auto it = plain.occluded.begin(); it != plain.occluded.end() && unloads > 0; ++it) {
			const v3s16 p = *it;
			const v3s16 off = p - plain.last_center;
			if (std::max({std::abs(off.X), std::abs(off.Y), std::abs(off.Z)}) >
					limits.max_generate_distance)
				continue;
			if (MapBlock *block = t.map.getBlockNoCreateNoEx(p)) {
				t.map.getSectorNoGenerate(v2s16(p.X, p.Z))->deleteBlock(block);
				unloads--;
			}
		}
		for (size_t k = 0; k < unsent.size() && (int)k < s.unload_unsent; k++) {
			if (MapBlock *block = t.map.getBlockNoCreateNoEx(unsent[k]))
				t.map.getSectorNoGenerate(v2s16(unsent[k].X, unsent[k].Z))->deleteBlock(block);
		}
		// The server tells the records which blocks left the map.
		std::vector<v3s16> departed;
		const bool all_departed = t.map.takeBlockDepartures(departed);
		fast.blocksLeftMap(departed, all_departed);
		// Blocks asked for two steps ago arrive now.
		for (v3s16 p : to_make)
			if (!t.map.getBlockNoCreateNoEx(p))
				t.make(p);
		to_make.clear();
		for (v3s16 p : s.made_elsewhere)
			if (!t.map.getBlockNoCreateNoEx(p))
				t.make(p);
		std::vector<v3s16> made;
		const bool all_made = t.map.takeBlocksMade(made);
		fast.blocksMade(made, all_made);
		for (auto &r : emerge_fast.requests)
			to_make.push_back(r.pos);
		emerge_fast.requests.clear();
		emerge_plain.requests.clear();
		emerge_fast.room = emerge_plain.room = 3;

		const ClientView view{s.eye, s.dir, s.fov > 0.0f ? s.fov : fov, 0};
		std::vector<PrioritySortedBlockTransfer> a, b;
		const bool shared = i % 3 != 2;
		if (shared)
			crossed->forget(t.map, t.map.getNodeDefManager());
		fast.selectBlocks(view, t.map, &emerge_fast, 0.05f, a, shared ? crossed.get() : nullptr);
		plain.select(view, t.map, &emerge_plain, 0.05f, b);
		ASSERT_EQ(a.size(), b.size()) << where(i, "queue length");
		for (size_t k = 0; k < a.size(); k++) {
			ASSERT_EQ(a[k].pos, b[k].pos) << where(i, "queue order") << " at " << k;
			ASSERT_EQ(a[k].priority, b[k].priority) << where(i, "priority");
		}
		ASSERT_EQ(emerge_fast.requests.size(), emerge_plain.requests.size())
				<< where(i, "emerge requests");
		for (size_t k = 0; k < emerge_fast.requests.size(); k++)
			ASSERT_EQ(emerge_fast.requests[k].pos, emerge_plain.requests[k].pos);
		ASSERT_EQ(fast.getNearestUnsentDistance(), plain.nearest) << where(i, "resume");

		// The server sends the front of the queue; the client acknowledges
		// two steps later.
		for (size_t k = 0; k < a.size() && k < 6; k++) {
			fast.SentBlock(a[k].pos);
			plain.sentBlock(a[k].pos);
			in_flight[i + 2].push_back(a[k].pos);
		}
		unsent.clear();
		for (size_t k = 6; k < a.size(); k++)
			unsent.push_back(a[k].pos);
		if (acknowledge) {
			for (v3s16 p : in_flight[i]) {
				fast.GotBlock(p);
				plain.gotBlock(p);
			}
		}
		// Now and then the client drops a block it no longer shows.
		if (i % 37 == 36 && !in_flight[i].empty()) {
			fast.ForgetBlock(in_flight[i][0]);
			plain.forget(in_flight[i][0]);
		}
		ASSERT_EQ(fast.getSendingCount(), plain.sending.size()) << where(i, "in flight");
		ASSERT_EQ(fast.getSentCount(), plain.sent.size()) << where(i, "sent");
	}
}

BlockSendLimits small_limits()
{
	BlockSendLimits l;
	l.max_send_distance = 6;
	l.send_optimize_distance = 2;
	l.max_generate_distance = 5;
	l.max_simultaneous_sends = 12;
	return l;
}

v3f yaw_dir(f32 yaw)
{
	return v3f(std::sin(yaw), -0.15f, std::cos(yaw));
}

TEST(BlockSelectionDifferential, RecordedPaths)
{
	struct Case
	{
		const char *name;
		Path path;
		int steps;
		bool acknowledge;
	};
	const Case cases[] = {
		{"walking along the hills, looking around",
				[](int i, const Step &) {
					return Step{v3f(-300.0f + 2.0f * i, 120.0f, 40.0f),
							yaw_dir(1.2f + 0.01f * i), {}, false};
				},
				500, true},
		{"flying up and down through the ground",
				[](int i, const Step &) {
					return Step{v3f(1.5f * i, 80.0f * std::sin(i / 60.0f) - 60.0f, -1.5f * i),
							v3f(0.7f, std::cos(i / 50.0f), -0.7f), {}, false};
				},
				400, true},
		{"teleported every seventh step",
				[](int i, const Step &prev) {
					if (i % 7)
						return Step{prev.eye, prev.dir, {}, false};
					const s32 r = (i * 7919) % 1000;
					return Step{v3f((f32)(r % 100 - 50) * 12, (f32)(r / 100 - 5) * 20,
										(f32)((r * 31) % 100 - 50) * 12),
							yaw_dir(r * 0.1f), {}, false};
				},
				300, true},
		{"digging a tunnel",
				[](int i, const Step &) {
					const f32 z = -200.0f + 2.0f * i;
					Step s{v3f(35.0f, -55.0f, z), v3f(0.0f, 0.0f, 1.0f), {}, false};
					const s16 nz = (s16)std::floor(z / 10.0f + 0.5f) + 2;
					for (s16 y = -6; y <= -5; y++)
						s.edits.push_back({v3s16(4, y, nz), false});
					return s;
				},
				400, true},
		{"a node changed beside the player now and then",
				[](int i, const Step &) {
					Step s{v3f(20.0f, 110.0f, -100.0f + 1.0f * i), yaw_dir(-0.5f), {}, true};
					if (i % 10 == 0)
						s.edits.push_back({v3s16(3 + (i / 10) % 3, 8, (s16)(-10 + i / 10)),
								(i / 10) % 2 == 0});
					return s;
				},
				300, true},
		// The walk keeps what it found of each shell while the centre
		// stays: the view turning brings back positions it passed, and
		// changes anywhere in range (behind where it resumes too) must
		// bring their blocks back.
		{"standing, turning, nodes changed across the view range",
				[](int i, const Step &) {
					Step s{v3f(20.0f, 110.0f, -100.0f), yaw_dir(0.013f * i), {}, i % 2 == 0};
					if (i % 9 == 0)
						s.edits.push_back({v3s16((s16)(-70 + (i * 37) % 140), (s16)(9 - (i % 4) * 9),
												   (s16)(-80 + (i * 53) % 140)),
								(i / 9) % 2 == 0});
					return s;
				},
				700, true},
		{"stepping one block back and forth",
				[](int i, const Step &) {
					return Step{v3f((i / 40) % 2 ? 180.0f : 140.0f, 100.0f, 30.0f),
							yaw_dir(0.4f + 0.02f * i), {}, false};
				},
				500, true},
		// A still player's walk passes the blocks it found hidden; when
		// the server unloads some of them they must be asked for again
		// at once, as any missing block is, not when the player moves.
		{"hidden blocks unloaded beside a still player",
				[](int i, const Step &) {
					Step s{v3f(35.0f, 20.0f, 15.0f), yaw_dir(0.9f + 0.004f * i), {}, false};
					if (i >= 20 && i % 5 == 0)
						s.unload_hidden = 1 + i % 3;
					return s;
				},
				300, true},
		// Blocks the walk found visible but the server did not send stay
		// for the next walk; when they leave the map meanwhile, that walk
		// must ask for them again, not queue what is no longer there.
		{"blocks queued but not sent unloaded",
				[](int i, const Step &) {
					Step s{v3f(35.0f + 0.5f * i, 60.0f, 15.0f), yaw_dir(0.9f + 0.004f * i), {},
							false};
					if (i % 3 == 1)
						s.unload_unsent = 1 + i % 4;
					return s;
				},
				300, true},
		{"a client that never acknowledges",
				[](int i, const Step &) {
					return Step{v3f(1.0f * i, 100.0f, 0.0f), yaw_dir(0.3f), {}, false};
				},
				900, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		run_side_by_side(c.path, c.steps, small_limits(), c.acknowledge);
		if (HasFatalFailure())
			return;
	}
}

// The walk passes positions it found well outside the view until the view
// strays from where it looked: each of these must bring them back in time,
// in the nearest shells (where the eye's move within its block turns the
// blocks most) and the farthest.
TEST(BlockSelectionDifferential, ViewTurnsMovesAndWidensInPlace)
{
	BlockSendLimits limits = small_limits();
	limits.max_send_distance = 8;
	limits.max_generate_distance = 7;
	const f32 pi = std::numbers::pi_v<f32>;
	struct Case
	{
		const char *name;
		Path path;
		int steps;
	};
	const Case cases[] = {
		{"turning around and looking up and down in jumps, drifting between",
				[pi](int i, const Step &) {
					const f32 yaw = 2.5f * (f32)(i / 6) + 0.004f * (f32)(i % 6);
					const f32 up = (i / 6) % 3 == 0 ? 0.9f : (i / 6) % 3 == 1 ? -0.9f : 0.0f;
					return Step{v3f(4.9f, 110.0f, -5.0f),
							v3f(std::sin(yaw) * std::cos(up), std::sin(up),
									std::cos(yaw) * std::cos(up)),
							{}, false, 0, (i / 25) % 2 ? 0.0f : pi / 3.0f};
				},
				400},
		{"the eye swaying across its block, looking one way",
				[](int i, const Step &) {
					const f32 sway = 78.0f * std::sin((f32)i * 0.21f);
					return Step{v3f(75.0f + sway, 105.0f - 0.8f * sway, 75.0f + 0.5f * sway),
							v3f(0.6f, -0.3f, 0.74f), {}, false};
				},
				400},
		{"the view widening past half a turn and narrowing",
				[pi](int i, const Step &) {
					return Step{v3f(-40.0f, 120.0f, 60.0f), yaw_dir(0.7f + 0.003f * (f32)i), {},
							false, 0, pi * (0.25f + 0.75f * (0.5f + 0.5f * std::sin((f32)i * 0.05f)))};
				},
				400},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		run_side_by_side(c.path, c.steps, limits);
		if (HasFatalFailure())
			return;
	}
}

// The walk passes the positions sent around the centre without asking the
// record, and keeps that knowledge across moves of the centre: every move
// (one block along each axis and back, diagonals, several blocks at once,
// farther than the send distance) must let it forget exactly the
// positions that came within reach, and blocks changed while the player
// was away must come back when it returns.
TEST(BlockSelectionDifferential, CentreMovesAndReturns)
{
	// Offsets of the centre block, each held for a few steps.
	static const v3s16 route[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {-1, 0, 0}, {0, 0, 0},
			{0, 1, 0}, {0, 0, 0}, {0, -1, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, 0, -1},
			{0, 0, 0}, {1, 0, 1}, {0, 0, 0}, {-1, -1, 1}, {1, 1, -1}, {0, 0, 0}, {5, 0, -3},
			{0, 0, 0}, {-4, 2, 6}, {0, 0, 0}, {20, 0, 0}, {0, 0, 0}, {13, 0, 0}, {0, 0, 0},
			{-12, 0, 12}, {0, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {0, 0, 0}};
	constexpr int HOLD = 9;
	const int steps = (int)std::size(route) * HOLD;
	const Path path = [](int i, const Step &) {
		const v3s16 at = route[i / HOLD];
		Step s{v3f(75.0f + 160.0f * at.X, 100.0f + 160.0f * at.Y, 30.0f + 160.0f * at.Z),
				yaw_dir(0.3f + 0.05f * (f32)i), {}, false};
		// While away, nodes change in blocks sent from the start.
		if (i % HOLD == 4 && (route[i / HOLD] != v3s16(0, 0, 0)))
			s.edits.push_back({v3s16((s16)(10 + 16 * ((i / HOLD) % 3)), (s16)(4 - (i / HOLD) % 2),
										(s16)(20 + 16 * ((i / HOLD) % 4))),
					(i / HOLD) % 2 == 0});
		return s;
	};
	run_side_by_side(path, steps, small_limits());
	if (HasFatalFailure())
		return;
	// A block at a time far along one axis and back, looking all around:
	// the positions coming within reach share their bits with positions
	// sent long before.
	BlockSendLimits near = small_limits();
	near.max_send_distance = 4;
	near.max_generate_distance = 4;
	near.max_simultaneous_sends = 30;
	for (f32 way : {1.0f, -1.0f}) {
		// Looking all around in place, then walking on looking ahead: the
		// positions entering at the leading side, a block at a time, share
		// their bits with those sent at the start.
		run_side_by_side(
				[way](int i, const Step &) {
					if (i < 60)
						return Step{v3f(75.0f, 100.0f, 30.0f), yaw_dir(0.3f * (f32)i), {}, false};
					const int block = (i - 60) / 8;
					return Step{v3f(75.0f + way * 160.0f * block, 100.0f, 30.0f),
							yaw_dir(1.57f * way), {}, false};
				},
				60 + 8 * 40, near);
		if (HasFatalFailure())
			return;
	}
	// A send distance beyond what the smaller cube holds.
	BlockSendLimits wide = small_limits();
	wide.max_send_distance = 16;
	wide.max_generate_distance = 9;
	wide.max_simultaneous_sends = 40;
	run_side_by_side(path, steps, wide);
}

// Beyond where missing blocks are asked for, the walk passes the positions
// it found without a made block until the map may hold one there: blocks
// other players' requests made there (in the sky around the player) must
// be sent as soon as the plain walk finds them, the player standing or
// moving on.
TEST(BlockSelectionDifferential, BlocksMadeElsewhereBeyondTheGenerateDistance)
{
	BlockSendLimits limits = small_limits();
	limits.max_generate_distance = 2;
	run_side_by_side(
			[](int i, const Step &) {
				Step s{v3f(20.0f + (i < 150 ? 0.0f : 1.5f * (f32)(i - 150)), 110.0f, -100.0f),
						v3f(std::sin(0.05f * (f32)i), 0.6f, std::cos(0.05f * (f32)i)), {}, false};
				if (i % 4 == 3)
					for (s16 k = -1; k <= 1; k++)
						s.made_elsewhere.push_back(v3s16((s16)((i / 4) % 11 - 5 + k),
								(s16)(3 + (i / 4) % 4), (s16)((i / 4 * 5) % 11 - 6)));
				return s;
			},
			400, limits);
}

// Few occlusion traces allowed per step: both walks stop at the same place
// and go on from there.
TEST(BlockSelectionDifferential, TraceAllowanceStopsBothAlike)
{
	BlockSendLimits limits = small_limits();
	limits.max_occlusion_checks = 4;
	run_side_by_side(
			[](int i, const Step &) {
				return Step{v3f(-300.0f + 2.0f * i, 60.0f, 40.0f), yaw_dir(1.2f + 0.02f * i), {},
						false};
			},
			300, limits);
	if (HasFatalFailure())
		return;
	run_side_by_side(
			[](int i, const Step &) {
				const s32 r = (i * 7919) % 1000;
				return Step{v3f((f32)(r % 100 - 50) * 12, (f32)(r / 100 - 8) * 20,
									(f32)((r * 31) % 100 - 50) * 12),
						yaw_dir(r * 0.1f), {}, false};
			},
			200, limits);
}

} // namespace
