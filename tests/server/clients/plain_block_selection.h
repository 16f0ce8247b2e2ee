// The plainest way of choosing the blocks a client gets next: every shell
// from the resume distance outward, three ordered containers for sent,
// in-flight and hidden blocks, and rays that look every sample up in the
// map. The differential test and the selection benchmark hold the client
// record's selection against it; a terrain and a slow emerge queue to run
// both over.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <vector>

#include "server/clients/clientiface.h"
#include "tests/support/global_settings.h"
#include "tests/support/server_map_fakes.h"
#include "tests/support/test_map.h"
#include "world/block/mapblock.h"
#include "world/map/map.h"
#include "world/nodes/light.h"
#include "world/nodes/nodedef.h"
#include "world/nodes/voxel_line_iterator.h"

namespace vxtest
{

// The rays, one map lookup per sample.
inline bool plain_ray_hidden(Map &map, v3s16 cam, v3s16 target, f32 end_margin)
{
	const NodeDefManager *ndef = map.getNodeDefManager();
	v3f dir((f32)(target.X - cam.X) * 10, (f32)(target.Y - cam.Y) * 10,
			(f32)(target.Z - cam.Z) * 10);
	const f32 distance = dir.getLength();
	if (distance > 0)
		dir /= distance;
	const v3f origin((f32)cam.X * 10, (f32)cam.Y * 10, (f32)cam.Z * 10);
	const f32 end = distance + end_margin;
	f32 offset = 10.0f, step = 12.0f;
	u32 count = 0;
	while (offset < end) {
		bool loaded;
		const MapNode n = map.getNode(voxalgo::world_to_node(origin + dir * offset), &loaded);
		if (!(ndef->getLightingFlags(n) & LIGHTFLAG_PROPAGATES) && loaded && ++count >= 2)
			return true;
		step *= 1.05f;
		offset += step;
	}
	return false;
}

inline bool plain_block_hidden(Map &map, v3s16 min, v3s16 cam)
{
	const v3s16 max = min + v3s16(15, 15, 15);
	int inside = 0;
	v3s16 check;
	for (int a = 0; a < 3; a++) {
		const s16 lo = a == 0 ? min.X : (a == 1 ? min.Y : min.Z);
		const s16 hi = a == 0 ? max.X : (a == 1 ? max.Y : max.Z);
		const s16 c = a == 0 ? cam.X : (a == 1 ? cam.Y : cam.Z);
		s16 &out = a == 0 ? check.X : (a == 1 ? check.Y : check.Z);
		if (lo <= c && c <= hi) {
			out = c;
			inside++;
		} else {
			out = c <= lo ? lo : hi;
		}
	}
	if ((inside == 1 || inside == 2) && !plain_ray_hidden(map, cam, check, -1.0f))
		return false;
	static const std::array<v3s16, 9> dirs = {{{0, 0, 0}, {9, 9, 9}, {9, 9, -9}, {9, -9, 9},
			{9, -9, -9}, {-9, 9, 9}, {-9, 9, -9}, {-9, -9, 9}, {-9, -9, -9}}};
	for (v3s16 d : dirs)
		if (!plain_ray_hidden(map, cam, min + v3s16(8, 8, 8) + d, -277.12f))
			return false;
	return true;
}

// Nearer (straight line) first, then by Y, Z, X.
inline std::vector<v3s16> make_plain_shell(s16 r)
{
	std::vector<v3s16> list;
	for (s16 y = -r; y <= r; y++)
		for (s16 z = -r; z <= r; z++)
			for (s16 x = -r; x <= r; x++)
				if (std::max({std::abs(x), std::abs(y), std::abs(z)}) == r)
					list.emplace_back(x, y, z);
	std::sort(list.begin(), list.end(), [](v3s16 a, v3s16 b) {
		const s32 la = a.X * a.X + a.Y * a.Y + a.Z * a.Z;
		const s32 lb = b.X * b.X + b.Y * b.Y + b.Z * b.Z;
		if (la != lb)
			return la < lb;
		if (a.Y != b.Y)
			return a.Y < b.Y;
		if (a.Z != b.Z)
			return a.Z < b.Z;
		return a.X < b.X;
	});
	return list;
}

// Made once each, as the server keeps them (one thread only).
inline const std::vector<v3s16> &plain_shell(s16 r)
{
	static std::map<s16, std::vector<v3s16>> shells;
	auto it = shells.find(r);
	if (it == shells.end())
		it = shells.emplace(r, make_plain_shell(r)).first;
	return it->second;
}

class PlainSelector
{
public:
	PlainSelector(session_t peer, const BlockSendLimits &limits) : peer(peer), lim(limits) {}

	void select(const ClientView &view, Map &map, EmergeManager *emerge, float dtime,
			std::vector<PrioritySortedBlockTransfer> &dest)
	{
		if (pause > 0.0f) {
			pause -= dtime;
			return;
		}
		from_building += dtime;
		std::vector<v3s16> expired;
		for (auto &[pos, age] : sending)
			if ((age += dtime) > RemoteClient::BLOCK_ACK_TIMEOUT)
				expired.push_back(pos);
		for (v3s16 p : expired)
			notSent(p, false);
		if (sending.size() >= lim.max_simultaneous_sends)
			return;

		v3f dir = view.dir;
		dir.normalize();
		const f32 cos_max = std::cos(view.fov / 2.0f + std::numbers::pi_v<f32> / 4.0f);
		const v3s16 eye_node((s16)std::floor(view.eye.X / 10.0f + 0.5f),
				(s16)std::floor(view.eye.Y / 10.0f + 0.5f),
				(s16)std::floor(view.eye.Z / 10.0f + 0.5f));
		const v3s16 center = getNodeBlockPos(eye_node);
		if (center != last_center) {
			nearest = 0;
			last_center = center;
			occluded.clear();
		}
		s16 d_max = lim.max_send_distance;
		const s16 d_opt = std::min(lim.send_optimize_distance, d_max);
		const s16 d_gen = std::min(lim.max_generate_distance, d_max);
		if (from_building < lim.full_send_min_time_from_building)
			d_max = d_opt;
		size_t added = 0;
		u32 checks = 0;
		s16 stopped = -1, first_emerge = -1;
		for (s16 d = nearest; d <= d_max && stopped < 0; d++) {
			for (v3s16 off : plain_shell(d)) {
				const v3s16 p = center + off;
				if (d >= 2) {
					const v3f c = (v3f(p.X, p.Y, p.Z) * 16 + v3f(7.5f)) * 10.0f;
					const v3f to = c - view.eye;
					const f32 len = to.getLength();
					if (len > 0.0f && dir.dotProduct(to) / len < cos_max)
						continue;
				}
				if (sent.count(p) || sending.count(p))
					continue;
				MapBlock *block = map.getBlockNoCreateNoEx(p);
				if (!block || !block->isGenerated()) {
					if (d <= d_gen && emerge) {
						if (!emerge->enqueueBlockEmerge(peer, p, true, false)) {
							stopped = d;
							break;
						}
						if (first_emerge < 0)
							first_emerge = d;
					}
					continue;
				}
				if (lim.occlusion_culling && d > d_opt) {
					if (occluded.count(p))
						continue;
					if (checks++ >= lim.max_occlusion_checks) {
						stopped = d;
						break;
					}
					if (plain_block_hidden(map, p * 16, eye_node)) {
						occluded.insert(p);
						continue;
					}
				}
				dest.emplace_back((float)d, p, peer);
				added++;
				if (sending.size() + added >= lim.max_simultaneous_sends) {
					stopped = d;
					break;
				}
			}
		}
		if (stopped >= 0 && first_emerge >= 0)
			nearest = std::min(stopped, first_emerge);
		else if (stopped >= 0)
			nearest = stopped;
		else if (first_emerge >= 0)
			nearest = first_emerge;
		else
			nearest = 0;
		if (added == 0 && first_emerge < 0 && stopped < 0)
			pause = RemoteClient::NOTHING_TO_SEND_PAUSE;
	}

	void sentBlock(v3s16 p)
	{
		if (!sending.count(p))
			sending[p] = 0.0f;
	}
	void gotBlock(v3s16 p)
	{
		if (sending.erase(p))
			sent.insert(p);
	}
	void notSent(v3s16 p, bool low_priority)
	{
		pause = 0.0f;
		const bool was = sending.erase(p) + sent.erase(p) != 0;
		if (!was)
			return;
		const s16 d = std::max({std::abs(p.X - last_center.X), std::abs(p.Y - last_center.Y),
				std::abs(p.Z - last_center.Z)});
		if (low_priority && d >= lim.cull_optimize_distance)
			return;
		nearest = std::min(nearest, d);
	}
	void forget(v3s16 p)
	{
		sent.erase(p);
		sending.erase(p);
	}

	session_t peer;
	BlockSendLimits lim;
	std::set<v3s16> sent, occluded;
	std::map<v3s16, f32> sending;
	s16 nearest = 0;
	v3s16 last_center;
	f32 pause = 0.0f, from_building = 9999.0f;
};

// Takes requests until its per-step room is used up; the blocks asked for
// are made (as terrain) a few steps later.
class SlowEmerge : public FakeEmergeManager
{
public:
	using FakeEmergeManager::FakeEmergeManager;
	bool enqueueBlockEmergeEx(v3s16 blockpos, u16 peer_id, u16 flags,
			EmergeCompletionCallback cb, void *param) override
	{
		if (room == 0)
			return false;
		room--;
		return FakeEmergeManager::enqueueBlockEmergeEx(blockpos, peer_id, flags, cb, param);
	}
	unsigned room = 0;
};

// Rolling stone hills over air, a cave layer, glass patches; blocks made
// as far as a region, the rest left for the emerge queue.
struct Terrain
{
	// Blocks from -half_width to half_width on x and z, -2 to 2 on y.
	explicit Terrain(s16 half_width = 6)
	{
		const TestNodes nodes(game);
		stone = nodes.stone;
		glass = nodes.glass;
		for (s16 z = -half_width; z <= half_width; z++)
			for (s16 x = -half_width; x <= half_width; x++)
				for (s16 y = -2; y <= 2; y++)
					make(v3s16(x, y, z));
	}
	MapNode nodeAt(v3s16 n) const
	{
		const f32 h = 6.0f * std::sin(n.X / 13.0f) + 5.0f * std::cos(n.Z / 11.0f);
		if (n.Y > h)
			return MapNode(CONTENT_AIR);
		if (n.Y < -12 && n.Y > -17 && (n.X + n.Z) % 23 != 0)
			return MapNode(CONTENT_AIR); // a wide cave with pillars
		if ((n.X / 7 + n.Z / 5) % 9 == 0 && n.Y > h - 2)
			return MapNode(glass);
		return MapNode(stone);
	}
	void make(v3s16 bp)
	{
		MapBlock *b = map.makeBlock(bp, MapNode(CONTENT_AIR));
		for (s16 z = 0; z < 16; z++)
			for (s16 y = 0; y < 16; y++)
				for (s16 x = 0; x < 16; x++)
					b->setNode(v3s16(x, y, z), nodeAt(bp * 16 + v3s16(x, y, z)));
		b->setGenerated(true);
	}

	GlobalSettings settings;
	TestGameDef game;
	TestMap map{&game};
	content_t stone, glass;
};

} // namespace vxtest
