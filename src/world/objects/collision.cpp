#include "world/objects/collision.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "base/math/constants.h"
#include "base/math/numeric.h"
#include "base/system/log.h"
#include "base/system/profiler.h"
#include "world/block/mapblock.h"
#include "world/common/activeobject.h"
#include "world/common/gamedef.h"
#include "world/common/serveractiveobject.h"
#include "world/map/map.h"
#include "world/nodes/nodedef.h"
#include "world/nodes/voxel_line_iterator.h"
#include "world/objects/environment.h"
#include "world/objects/object_properties.h"

std::atomic<bool> g_collision_problems_encountered{false};

namespace
{

// The fastest a box moves, in world units per second.
constexpr f32 SPEED_LIMIT = 5000.0f;
// Longer steps lose the rest of their movement.
constexpr f32 MAX_STEP_TIME = 2.5f;
constexpr int MAX_COLLISION_PASSES = 100;
// The longest stretch, on any axis, that one gathering of node candidates
// covers: a longer step is moved in pieces of at most this, so that the
// area looked at (and the candidate list) grows with the step's length,
// not its cube. Walking, falling and thrown objects stay far below it.
constexpr f32 MAX_SWEEP_PER_PIECE = 32.0f * BS;
// Objects this far beyond a moving box's reach are never candidates.
constexpr f32 OBJECT_SEARCH_MARGIN = 1.5f * BS;
// The node area starts this far above the box's bottom, so a box standing
// exactly on a floor does not gather the row below it for nothing.
constexpr f32 AREA_BOTTOM_LIFT = 0.01f * BS;

const std::string BOUNCY_GROUP = "bouncy";

// What each kind of collision work costs against a frame's allowance, in
// units of about a box test's time, some 4 ns (bench/world/collision.cpp
// and the client's crowded objects): a node position looked at, a box
// added, an object looked at for its position (some 30 ns) and one near
// enough to be asked for its parent and box (some 250 ns: objects lie
// scattered in memory, each look a cache miss or more), a box test.
constexpr u64 WORK_NODE = 4;
constexpr u64 WORK_BOX = 2;
constexpr u64 WORK_OBJECT = 8;
constexpr u64 WORK_NEAR_OBJECT = 64;
constexpr u64 WORK_TEST = 1;

f32 component(const v3f &v, int axis)
{
	return axis == 0 ? v.X : (axis == 1 ? v.Y : v.Z);
}

f32 &component(v3f &v, int axis)
{
	return axis == 0 ? v.X : (axis == 1 ? v.Y : v.Z);
}

// Capped at the speed limit and kept to four decimal places, so that
// repeated steps do not accumulate float noise. NaN stays NaN.
f32 limit_speed(f32 v)
{
	if (v < -SPEED_LIMIT)
		return -SPEED_LIMIT;
	return std::trunc(std::min(v, SPEED_LIMIT) * 10000.0f) / 10000.0f;
}

v3f limit_speed(const v3f &v)
{
	return v3f(limit_speed(v.X), limit_speed(v.Y), limit_speed(v.Z));
}

// The node holding a world position, in 32 bits so that the margin around
// an area can step one past the coordinate range.
v3s32 node_of(const v3f &p)
{
	const v3s16 n = voxalgo::world_to_node(p);
	return v3s32(n.X, n.Y, n.Z);
}

// No block exists beyond the map generation limit: an area is cut one node
// past the last loadable node, which keeps the wall at the world's edge and
// gathers nothing farther out.
void clamp_to_loadable_range(v3s32 &p)
{
	const s32 lo = -(s32)MAX_MAP_GENERATION_LIMIT_BLOCKS * MAP_BLOCKSIZE - 1;
	const s32 hi = (s32)MAX_MAP_GENERATION_LIMIT_BLOCKS * MAP_BLOCKSIZE + MAP_BLOCKSIZE;
	p.X = std::clamp(p.X, lo, hi);
	p.Y = std::clamp(p.Y, lo, hi);
	p.Z = std::clamp(p.Z, lo, hi);
}

// The box as movement takes it: corners beyond what object properties
// allow are cut there.
aabb3f limited_box(const aabb3f &box, bool *was_cut)
{
	const f32 l = ObjectProperties::COLLISION_BOX_LIMIT * BS;
	aabb3f out = box;
	for (v3f *corner : {&out.MinEdge, &out.MaxEdge}) {
		corner->X = std::clamp(corner->X, -l, l);
		corner->Y = std::clamp(corner->Y, -l, l);
		corner->Z = std::clamp(corner->Z, -l, l);
	}
	*was_cut = !(out == box);
	return out;
}

bool is_usable_box(const aabb3f &box)
{
	return is_finite(box.MinEdge) && is_finite(box.MaxEdge) &&
			box.MinEdge.X <= box.MaxEdge.X && box.MinEdge.Y <= box.MaxEdge.Y &&
			box.MinEdge.Z <= box.MaxEdge.Z;
}

aabb3f moved(const aabb3f &box, const v3f &by)
{
	return aabb3f(box.MinEdge + by, box.MaxEdge + by);
}

// The two intervals overlap with more than a touching face between them.
bool overlaps_strictly(f32 amin, f32 amax, f32 bmin, f32 bmax)
{
	return std::max(amax, bmax) - std::min(amin, bmin) < (amax - amin) + (bmax - bmin);
}

bool overlaps_strictly_xz(const aabb3f &a, const aabb3f &b)
{
	return overlaps_strictly(a.MinEdge.X, a.MaxEdge.X, b.MinEdge.X, b.MaxEdge.X) &&
			overlaps_strictly(a.MinEdge.Z, a.MaxEdge.Z, b.MinEdge.Z, b.MaxEdge.Z);
}

aabb3f node_cube(v3s16 p)
{
	return aabb3f(p.X * BS - BS / 2, p.Y * BS - BS / 2, p.Z * BS - BS / 2,
			p.X * BS + BS / 2, p.Y * BS + BS / 2, p.Z * BS + BS / 2);
}

enum class Gathered
{
	NOTHING_LOADED,
	CANDIDATES,
	// The frame's collision work ran out part of the way.
	OUT_OF_WORK,
};

// The most node positions an area (inclusive corners) holds, as the
// gathering would cut it.
u64 area_volume(v3s32 minp, v3s32 maxp)
{
	clamp_to_loadable_range(minp);
	clamp_to_loadable_range(maxp);
	if (maxp.X < minp.X || maxp.Y < minp.Y || maxp.Z < minp.Z)
		return 0;
	return (u64)(maxp.X - minp.X + 1) * (u64)(maxp.Y - minp.Y + 1) * (u64)(maxp.Z - minp.Z + 1);
}

// Adds the walkable node boxes, unloaded rows and "ignore" nodes of the
// area (inclusive corners), counting them against work when there is one.
Gathered add_node_candidates(Map &map, const NodeDefManager *ndef, v3s32 minp, v3s32 maxp,
		std::vector<NearbyCollisionInfo> &cinfo, CollisionWorkAllowance *work)
{
	clamp_to_loadable_range(minp);
	clamp_to_loadable_range(maxp);

	thread_local std::vector<aabb3f> nodeboxes;

	bool any_loaded = false;
	const bool air_walkable = ndef->get(CONTENT_AIR).walkable;

	v3s16 last_bp;
	MapBlock *block = nullptr;
	bool have_block = false;
	// The group is looked up by name: once for a run of one content, not
	// for each of its nodes ("ignore" never gets here).
	content_t bouncy_content = CONTENT_IGNORE;
	u8 bouncy = 0;

	for (s32 z = minp.Z; z <= maxp.Z; z++)
	for (s32 y = minp.Y; y <= maxp.Y; y++)
	for (s32 x = minp.X; x <= maxp.X;) {
		if (work && !work->take(WORK_NODE))
			return Gathered::OUT_OF_WORK;
		const v3s16 p(x, y, z);
		const v3s16 bp = getNodeBlockPos(p);
		if (!have_block || bp != last_bp) {
			block = map.getBlockNoCreateNoEx(bp);
			last_bp = bp;
			have_block = true;
		}
		const s32 block_last_x = bp.X * MAP_BLOCKSIZE + MAP_BLOCKSIZE - 1;

		if (!block) {
			// The rest of the row inside the block is one wall.
			const aabb3f wall(x * BS - BS / 2, y * BS - BS / 2, z * BS - BS / 2,
					block_last_x * BS + BS / 2, y * BS + BS / 2, z * BS + BS / 2);
			cinfo.emplace_back(nullptr, wall, p, 0, true);
			x = block_last_x + 1;
			continue;
		}
		if (!air_walkable && block->isAllAir()) {
			any_loaded = true;
			x = block_last_x + 1;
			continue;
		}

		const MapNode n = block->getNodeNoCheck(getNodeRelativePos(p));
		x++;
		if (n.getContent() == CONTENT_IGNORE) {
			cinfo.emplace_back(nullptr, node_cube(p), p, 0, true);
			continue;
		}
		any_loaded = true;
		const ContentFeatures &f = ndef->get(n);
		if (!f.walkable)
			continue;

		if (n.getContent() != bouncy_content) {
			bouncy_content = n.getContent();
			bouncy = (u8)std::abs(itemgroup_get(f.groups, BOUNCY_GROUP));
		}
		nodeboxes.clear();
		n.getCollisionBoxes(ndef, &nodeboxes, map.getNeighbors(p, n));
		// A node may hold thousands of boxes.
		if (work && !work->take(WORK_BOX * nodeboxes.size()))
			return Gathered::OUT_OF_WORK;
		const v3f offset(p.X * BS, p.Y * BS, p.Z * BS);
		for (const aabb3f &box : nodeboxes)
			cinfo.emplace_back(nullptr, moved(box, offset), p, bouncy, false);
	}
	return any_loaded ? Gathered::CANDIDATES : Gathered::NOTHING_LOADED;
}

// Whether a candidate object is one the mover may meet: not the mover and
// not attached to it.
bool is_other(ActiveObject *obj, ActiveObject *self)
{
	return !self || (obj != self && obj->getParent() != self);
}

void add_object_candidate(ActiveObject *obj, std::vector<NearbyCollisionInfo> &cinfo)
{
	aabb3f box;
	if (obj->collideWithObjects() && obj->getCollisionBox(&box))
		cinfo.emplace_back(obj, box);
}

// Adds the boxes of the objects the mover may meet when it moves from pos
// at speed for dtime; false when work ran out on looking at them (the
// client looks at every object for each mover).
bool add_object_candidates(Environment *env, const aabb3f &box, const v3f &pos,
		const v3f &speed, f32 dtime, ActiveObject *self,
		std::vector<NearbyCollisionInfo> &cinfo, CollisionWorkAllowance *work = nullptr)
{
	if (!env)
		return true;

	if (auto *client = dynamic_cast<ClientCollisionObjects *>(env)) {
		const f32 distance =
				speed.getLength() * dtime + box.getExtent().getLength() + OBJECT_SEARCH_MARGIN;
		thread_local std::vector<ActiveObject *> objects;
		objects.clear();
		const size_t looked_at = client->getActiveObjects(pos, distance, objects);
		if (work && !work->take(WORK_OBJECT * looked_at + WORK_NEAR_OBJECT * objects.size()))
			return false;
		for (ActiveObject *obj : objects) {
			if (is_other(obj, self))
				add_object_candidate(obj, cinfo);
		}

		aabb3f player_box;
		v3f player_pos;
		ActiveObject *player_obj = nullptr;
		if (client->getLocalPlayer(&player_box, &player_pos, &player_obj)) {
			// The local player collides whatever its object says.
			const bool other = !self ||
					(player_obj != self && (!player_obj || player_obj->getParent() != self));
			if (other)
				cinfo.emplace_back(player_obj, moved(player_box, player_pos));
		}
		return true;
	}

	if (auto *server = dynamic_cast<ServerCollisionObjects *>(env)) {
		aabb3f area = moved(box, pos);
		area.MinEdge -= v3f(OBJECT_SEARCH_MARGIN, OBJECT_SEARCH_MARGIN, OBJECT_SEARCH_MARGIN);
		area.MaxEdge += v3f(OBJECT_SEARCH_MARGIN, OBJECT_SEARCH_MARGIN, OBJECT_SEARCH_MARGIN);
		const v3f reach = speed * dtime;
		for (int a = 0; a < 3; a++) {
			if (component(reach, a) < 0)
				component(area.MinEdge, a) += component(reach, a);
			else
				component(area.MaxEdge, a) += component(reach, a);
		}
		size_t looked_at = 0;
		server->forEachObjectInArea(area, [&](ServerActiveObject *obj) {
			looked_at++;
			if (obj->m_pending_removal || obj->m_pending_deactivation)
				return;
			if (is_other(obj, self))
				add_object_candidate(obj, cinfo);
		});
		if (work && !work->take(WORK_OBJECT * looked_at))
			return false;
	}
	return true;
}

bool step_up_allowed(StepUpMode mode, f32 speed_y)
{
	switch (mode) {
	case STEPUP_LEGACY:
		return true;
	case STEPUP_FLOATY:
		return speed_y <= 0.0f;
	case STEPUP_RIGID:
		return speed_y == 0.0f;
	default:
		return false;
	}
}

} // namespace

CollisionAxis axisAlignedCollision(const aabb3f &staticbox, const aabb3f &movingbox,
		v3f speed, f32 *dtime)
{
	const f32 time_limit = *dtime;
	// Y first: landing on a floor wins over sliding into a wall.
	static const struct
	{
		int axis, other1, other2;
	} order[3] = {{1, 0, 2}, {0, 1, 2}, {2, 0, 1}};

	for (const auto &o : order) {
		const int a = o.axis;
		const f32 s = component(speed, a);
		if (s == 0.0f)
			continue;
		const f32 smin = component(staticbox.MinEdge, a), smax = component(staticbox.MaxEdge, a);
		const f32 mmin = component(movingbox.MinEdge, a), mmax = component(movingbox.MaxEdge, a);

		const f32 size = (smax - smin) + (mmax - mmin);
		const f32 gap = std::max(smax, mmax) - std::min(smin, mmin) - size;
		const f32 time = gap / std::fabs(s);
		*dtime = time;
		if (time > time_limit)
			return COLLISION_AXIS_NONE;

		// A box that already reaches deep into the other is not stopped on
		// this axis; it is pushed out on another.
		const f32 margin = std::max(-0.5f * (smax - smin), -2.0f);
		const bool approaching = (s > 0 && smin - mmax > margin) || (s < 0 && mmin - smax > margin);
		if (!approaching)
			continue;

		const f32 t = std::max(time, 0.0f);
		bool meets = true;
		for (int b : {o.other1, o.other2}) {
			const f32 shift = component(speed, b) * t;
			meets = meets && overlaps_strictly(component(staticbox.MinEdge, b),
					component(staticbox.MaxEdge, b), component(movingbox.MinEdge, b) + shift,
					component(movingbox.MaxEdge, b) + shift);
		}
		if (meets)
			return (CollisionAxis)a;
	}
	return COLLISION_AXIS_NONE;
}

namespace
{

struct MoveArguments
{
	Environment *env;
	IGameDef *gamedef;
	aabb3f box;
	f32 stepheight;
	ActiveObject *self;
	bool collide_with_objects;
	StepUpMode step_up_mode;
	CollisionWorkAllowance *work;
};

// How far one call got, over all its parts.
struct MoveProgress
{
	// Nothing around the box was loaded: it stopped where it is.
	bool frozen = false;
	// The frame's work ran out; time_left is the time not moved for.
	bool out_of_work = false;
	f32 time_left = 0.0f;
	// Some part was let in (its candidates gathered).
	bool started = false;

	bool stopped() const { return frozen || out_of_work; }
};

// A later part of a split step joins the result: its collisions follow,
// and contact flags once set stay set, as for the part up to a reversal.
void append_part(CollisionMoveResult &result, CollisionMoveResult &&later)
{
	result.collisions.insert(result.collisions.end(),
			std::make_move_iterator(later.collisions.begin()),
			std::make_move_iterator(later.collisions.end()));
	result.touching_ground = result.touching_ground || later.touching_ground;
	result.standing_on_object = result.standing_on_object || later.standing_on_object;
}

// One step of a usable box for dtime (at most the longest step); progress
// tells where it stopped early. An acceleration component that a
// collision stops stays stopped for the rest of the step, over all its
// pieces.
CollisionMoveResult move_box(const MoveArguments &args, f32 dtime, v3f *pos_f, v3f *speed_f,
		v3f &accel_f, MoveProgress &progress)
{
	Environment *env = args.env;
	IGameDef *gamedef = args.gamedef;
	const aabb3f &box = args.box;
	const f32 stepheight = args.stepheight;
	ActiveObject *self = args.self;
	const bool collide_with_objects = args.collide_with_objects;
	const StepUpMode step_up_mode = args.step_up_mode;
	const v3f zero(0, 0, 0);
	CollisionMoveResult result;

	// A component that is being slowed to a stop reverses within the step;
	// the part up to the reversal is moved on its own so that the box does
	// not overshoot where it turns.
	f32 reversal = std::numeric_limits<f32>::infinity();
	for (int a = 0; a < 3; a++) {
		const f32 s = component(*speed_f, a), acc = component(accel_f, a);
		if (s * acc < -0.01f)
			reversal = std::min(reversal, -s / acc);
	}
	if (dtime > reversal) {
		// The part up to the reversal keeps its own acceleration.
		v3f accel_before = accel_f;
		result = move_box(args, reversal, pos_f, speed_f, accel_before, progress);
		if (progress.out_of_work)
			progress.time_left += dtime - reversal;
		if (progress.stopped())
			return result;
		dtime -= reversal;
	}

	v3f speed = limit_speed(*speed_f + accel_f * dtime * 0.5f);

	// A long sweep in pieces: all but the last here, the last below.
	const f32 reach = std::max({std::fabs(speed.X), std::fabs(speed.Y), std::fabs(speed.Z)}) *
			dtime;
	if (reach > MAX_SWEEP_PER_PIECE) {
		const int pieces = (int)std::ceil(reach / MAX_SWEEP_PER_PIECE);
		const f32 piece = dtime / pieces;
		for (int i = 0; i < pieces - 1; i++) {
			append_part(result, move_box(args, piece, pos_f, speed_f, accel_f, progress));
			if (progress.out_of_work)
				progress.time_left += piece * (f32)(pieces - 1 - i);
			if (progress.stopped())
				return result;
		}
		dtime = piece;
		speed = limit_speed(*speed_f + accel_f * dtime * 0.5f);
	}

	/*
		Candidates
	*/

	thread_local std::vector<NearbyCollisionInfo> cinfo;
	cinfo.clear();
	{
		const v3f newpos = *pos_f + speed * dtime;
		v3f minpos(std::min(pos_f->X, newpos.X), std::min(pos_f->Y, newpos.Y),
				std::min(pos_f->Z, newpos.Z));
		v3f maxpos(std::max(pos_f->X, newpos.X), std::max(pos_f->Y, newpos.Y),
				std::max(pos_f->Z, newpos.Z));
		minpos += box.MinEdge;
		minpos.Y += AREA_BOTTOM_LIFT;
		maxpos += box.MaxEdge;
		const v3s32 minp = node_of(minpos) - v3s32(1, 1, 1);
		const v3s32 maxp = node_of(maxpos) + v3s32(1, 1, 1);

		CollisionWorkAllowance *work = args.work;
		// About what gathering and one pass over what it finds cost.
		if (work && !work->fits(area_volume(minp, maxp) * (WORK_NODE + WORK_BOX + WORK_TEST))) {
			progress.out_of_work = true;
			progress.time_left += dtime;
			return result;
		}
		progress.started = true;
		const Gathered gathered = env ? add_node_candidates(env->getMap(),
				gamedef->getNodeDefManager(), minp, maxp, cinfo, work)
									  : Gathered::NOTHING_LOADED;
		if (gathered == Gathered::NOTHING_LOADED) {
			// Nothing around is loaded: wait where it is for the world to
			// arrive instead of falling through it.
			*speed_f = zero;
			progress.frozen = true;
			return result;
		}
		if (gathered == Gathered::OUT_OF_WORK ||
				(collide_with_objects &&
						!add_object_candidates(env, box, *pos_f, speed, dtime, self, cinfo, work))) {
			progress.out_of_work = true;
			progress.time_left += dtime;
			return result;
		}
	}

	/*
		Collision passes
	*/

	bool moved_freely = false;
	int pass = 0;
	for (;; pass++) {
		if (pass == MAX_COLLISION_PASSES) {
			warningstream << "collisionMoveSimple: Loop count exceeded, aborting to avoid"
					" infinite loop" << std::endl;
			g_collision_problems_encountered = true;
			break;
		}

		const aabb3f movingbox = moved(box, *pos_f);
		// Out of work between passes: the box stays where this one left
		// it, as at the pass limit, and owes the rest.
		if (args.work && !args.work->take(WORK_TEST * cinfo.size())) {
			progress.out_of_work = true;
			progress.time_left += dtime;
			break;
		}

		int nearest_axis = COLLISION_AXIS_NONE;
		f32 nearest_time = dtime;
		size_t nearest = 0;
		for (size_t i = 0; i < cinfo.size(); i++) {
			if (cinfo[i].is_step_up)
				continue;
			f32 t = nearest_time;
			const CollisionAxis axis = axisAlignedCollision(cinfo[i].box, movingbox, speed, &t);
			if (axis == COLLISION_AXIS_NONE || !(t < nearest_time))
				continue;
			nearest_time = t;
			nearest_axis = axis;
			nearest = i;
		}
		if (nearest_axis == COLLISION_AXIS_NONE) {
			moved_freely = true;
			break;
		}
		NearbyCollisionInfo &hit = cinfo[nearest];

		// A ledge low enough to climb, with room above it for the box.
		bool step_up = false;
		if (nearest_axis != COLLISION_AXIS_Y) {
			const f32 top = hit.box.MaxEdge.Y;
			const f32 bottom = movingbox.MinEdge.Y;
			if (top > bottom && top < bottom + stepheight) {
				const f32 lift = top - bottom;
				const f32 probe_time = nearest_time + 0.1f * std::fabs(dtime - nearest_time);
				aabb3f probe = movingbox;
				const v3f shift(speed.X * probe_time, 0, speed.Z * probe_time);
				probe.MinEdge += shift;
				probe.MaxEdge += shift;
				if (args.work)
					args.work->take(WORK_TEST * cinfo.size());
				step_up = std::none_of(cinfo.begin(), cinfo.end(), [&](const auto &c) {
					return c.box.MinEdge.Y >= movingbox.MaxEdge.Y &&
							c.box.MinEdge.Y < movingbox.MaxEdge.Y + lift &&
							overlaps_strictly_xz(c.box, probe);
				});
			}
		}

		const f32 bounce = -(f32)hit.bouncy / 100.0f;

		v3f mean_speed = speed;
		if (nearest_time > 0) {
			mean_speed = *speed_f + accel_f * nearest_time * 0.5f;
			*pos_f += mean_speed * nearest_time;
			*speed_f = limit_speed(*speed_f + accel_f * nearest_time);
			dtime -= nearest_time;
		}
		const v3f old_speed = *speed_f;

		if (step_up && step_up_allowed(step_up_mode, speed_f->Y)) {
			hit.is_step_up = true;
		} else {
			const int a = nearest_axis;
			const f32 dir = component(*speed_f, a) != 0 ? component(*speed_f, a)
													   : component(mean_speed, a);
			if (dir > 0)
				component(*pos_f, a) = component(hit.box.MinEdge, a) - component(box.MaxEdge, a);
			else if (dir < 0)
				component(*pos_f, a) = component(hit.box.MaxEdge, a) - component(box.MinEdge, a);

			const bool bounced = bounce < -1e-4f && std::fabs(dir) > 3 * BS;
			if (bounced) {
				component(*speed_f, a) *= bounce;
			} else {
				component(*speed_f, a) = 0;
				component(accel_f, a) = 0;
			}

			if (a == COLLISION_AXIS_Y && !(bounced && accel_f.Y != 0) && mean_speed.Y < 0) {
				result.touching_ground = true;
				result.standing_on_object = hit.obj != nullptr;
			}

			// A climb the mode refused stops the box but is no collision.
			if (!hit.is_unloaded && !step_up) {
				CollisionInfo info;
				info.type = hit.obj ? COLLISION_OBJECT : COLLISION_NODE;
				info.axis = (CollisionAxis)a;
				info.node_p = hit.position;
				info.object = hit.obj;
				info.new_pos = *pos_f;
				info.old_speed = old_speed;
				info.new_speed = *speed_f;
				result.collisions.push_back(info);
			}
		}

		if (dtime < 1e-9f)
			break;
		speed = limit_speed(*speed_f + accel_f * dtime * 0.5f);
	}

	if (moved_freely) {
		*pos_f += speed * dtime;
		*speed_f = limit_speed(*speed_f + accel_f * dtime);
	}

	/*
		Final contact: climb onto ledges, find the ground
	*/

	aabb3f movingbox = moved(box, *pos_f);
	// Always made, even past the work: a climb is finished here.
	if (args.work)
		args.work->take(WORK_TEST * cinfo.size());
	for (const NearbyCollisionInfo &c : cinfo) {
		if (!overlaps_strictly_xz(c.box, movingbox))
			continue;
		if (c.is_step_up && c.box.MaxEdge.Y > movingbox.MinEdge.Y) {
			pos_f->Y = c.box.MaxEdge.Y - box.MinEdge.Y;
			movingbox = moved(box, *pos_f);
		}
		if (std::fabs(c.box.MaxEdge.Y - movingbox.MinEdge.Y) < 0.05f) {
			result.touching_ground = true;
			result.standing_on_object = c.obj != nullptr;
		}
	}

	return result;
}

} // namespace

CollisionMoveResult collisionMoveSimple(Environment *env, IGameDef *gamedef, const aabb3f &box,
		f32 stepheight, f32 dtime, v3f *pos_f, v3f *speed_f, v3f accel_f,
		ActiveObject *self, bool collide_with_objects, StepUpMode step_up_mode,
		CollisionWorkAllowance *work)
{
	static std::atomic<bool> time_notification_done{false};
	static std::atomic<bool> box_notification_done{false};
	CollisionMoveResult result;

	const v3f zero(0, 0, 0);
	if (*speed_f == zero && accel_f == zero)
		return result;

	// Values from scripts and peers that no step can use: the box stays
	// where it is, and a speed that is not a number is dropped.
	if (!is_finite(*pos_f) || !is_usable_box(box) || !is_finite(*speed_f) ||
			!is_finite(accel_f) || !std::isfinite(dtime) || !std::isfinite(stepheight)) {
		if (!is_finite(*speed_f))
			*speed_f = zero;
		g_collision_problems_encountered = true;
		return result;
	}

	ScopeProfiler sp(g_profiler,
			gamedef && gamedef->isClient() ? "Client: collisionMoveSimple()"
										   : "Server: collisionMoveSimple()",
			PROFILE_AVG, TIME_PREC_US);

	if (dtime > MAX_STEP_TIME) {
		if (!time_notification_done.exchange(true)) {
			warningstream << "collisionMoveSimple: maximum step interval exceeded,"
					" lost movement details!" << std::endl;
		}
		g_collision_problems_encountered = true;
		dtime = MAX_STEP_TIME;
	} else {
		time_notification_done = false;
	}

	bool box_cut = false;
	const MoveArguments args{env, gamedef, limited_box(box, &box_cut), stepheight, self,
			collide_with_objects, step_up_mode, work};
	if (box_cut) {
		g_collision_problems_encountered = true;
		if (!box_notification_done.exchange(true)) {
			warningstream << "collisionMoveSimple: a collision box reaches more than "
					<< ObjectProperties::COLLISION_BOX_LIMIT
					<< " nodes from its object; it moves as if cut there" << std::endl;
		}
	}

	MoveProgress progress;
	result = move_box(args, dtime, pos_f, speed_f, accel_f, progress);
	result.collides = !result.collisions.empty();
	if (progress.out_of_work) {
		result.time_left = std::min(progress.time_left, dtime);
		result.waited = !progress.started;
	}
	return result;
}

bool collision_check_intersection(Environment *env, IGameDef *gamedef, const aabb3f &box_in,
		const v3f &pos, ActiveObject *self, bool collide_with_objects)
{
	ScopeProfiler sp(g_profiler,
			gamedef && gamedef->isClient() ? "Client: collision_check_intersection()"
										   : "Server: collision_check_intersection()",
			PROFILE_AVG, TIME_PREC_US);

	// Nothing sensible to test: treat it like a place that is not loaded.
	if (!env || !is_finite(pos) || !is_usable_box(box_in))
		return true;
	bool box_cut = false;
	const aabb3f box = limited_box(box_in, &box_cut);

	std::vector<NearbyCollisionInfo> cinfo;
	const v3s32 minp = node_of(box.MinEdge + pos) - v3s32(1, 1, 1);
	const v3s32 maxp = node_of(box.MaxEdge + pos) + v3s32(1, 1, 1);
	if (add_node_candidates(env->getMap(), gamedef->getNodeDefManager(), minp, maxp, cinfo,
				nullptr) == Gathered::NOTHING_LOADED)
		return true;
	if (collide_with_objects)
		add_object_candidates(env, box, pos, v3f(0, 0, 0), 0, self, cinfo);

	// Shrunk so that boxes touching face to face do not count.
	aabb3f test = moved(box, pos);
	test.MinEdge += v3f(1, 1, 1);
	test.MaxEdge -= v3f(1, 1, 1);
	return std::any_of(cinfo.begin(), cinfo.end(), [&](const NearbyCollisionInfo &c) {
		return c.box.MinEdge.X <= test.MaxEdge.X && c.box.MaxEdge.X >= test.MinEdge.X &&
				c.box.MinEdge.Y <= test.MaxEdge.Y && c.box.MaxEdge.Y >= test.MinEdge.Y &&
				c.box.MinEdge.Z <= test.MaxEdge.Z && c.box.MaxEdge.Z >= test.MinEdge.Z;
	});
}
