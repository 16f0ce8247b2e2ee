// Moving an axis-aligned box through the world for one time step: the
// collision box of an entity, a player or a particle with its speed and
// acceleration. The box slides along walkable node boxes and the boxes of
// other active objects, steps up low ledges, bounces off "bouncy" nodes,
// stops at the edge of the loaded world and reports what it touched.
//
// Positions, boxes and speeds are in world units (10 to a node), times in
// seconds. Each thread keeps its own scratch lists, so the server thread and
// the client's main thread may both move boxes.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "base/system/types.h"

class ActiveObject;
class Environment;
class IGameDef;
class ServerActiveObject;
enum StepUpMode : u8;

enum CollisionType : u8
{
	COLLISION_NODE = 0,
	COLLISION_OBJECT = 1,
};

enum CollisionAxis : s8
{
	COLLISION_AXIS_NONE = -1,
	COLLISION_AXIS_X = 0,
	COLLISION_AXIS_Y = 1,
	COLLISION_AXIS_Z = 2,
};

struct CollisionInfo
{
	CollisionType type = COLLISION_NODE;
	CollisionAxis axis = COLLISION_AXIS_NONE;
	// The node collided with; (0, 0, 0) for objects.
	v3s16 node_p;
	// The object collided with; null for nodes.
	ActiveObject *object = nullptr;
	// The box position right after the collision was resolved.
	v3f new_pos;
	v3f old_speed;
	v3f new_speed;
};

struct CollisionMoveResult
{
	// At least one collision is recorded.
	bool collides = false;
	// The box ended the step resting on a node or an object.
	bool touching_ground = false;
	// What it rests on is an object.
	bool standing_on_object = false;
	// One entry per collision resolved during the step, in order.
	std::vector<CollisionInfo> collisions;
	// Moved within a frame's collision work: the part of dtime the box did
	// not move for because the work ran out (the box stopped where it had
	// got to, its speed that of that moment); the mover owes it.
	f32 time_left = 0.0f;
	// Nothing was moved: the move did not fit what was left of the
	// frame's work, and waits for a later frame.
	bool waited = false;
};

// The collision work that the moves of many boxes may take together in one
// frame (the client's objects, moved one after another). What each move
// costs is counted where it is done: the node positions its gathering
// visits and the boxes it adds, the objects it looks at, and the box tests
// of its passes. A move that does not fit what is left waits, untouched,
// for a later frame; one that runs out on the way stops where it has got
// to. Rounds keep it fair whatever order the boxes move in: once a move
// has waited, the boxes that have moved in this round wait too, until
// every box has had its move and a frame passes without a wait. The first
// move of a frame always starts, so that even the largest box gets its
// turn.
class CollisionWorkAllowance
{
public:
	explicit CollisionWorkAllowance(u64 units_per_frame) :
		m_per_frame(units_per_frame), m_left(units_per_frame)
	{}

	// Refills the allowance; a new round begins unless a move waited in
	// the frame before.
	void beginFrame()
	{
		if (!m_waited) {
			m_round++;
			m_contended = false;
		}
		m_waited = false;
		m_left = m_per_frame;
	}
	// The round now; a box that moved in it (as its mover notes) has no
	// turn while the round is contended.
	u32 round() const { return m_round; }
	bool hasTurn(u32 last_round) const { return !m_contended || last_round != m_round; }
	// A move waited for a later frame.
	void noteWaiting()
	{
		m_waited = true;
		m_contended = true;
	}

	// What the collision code asks. fits: a move costing about units may
	// start. take: counts units done; false once the allowance has run
	// out (it stays at 0 then).
	bool fits(u64 units) const { return m_left == m_per_frame || units <= m_left; }
	bool take(u64 units)
	{
		if (units > m_left) {
			m_left = 0;
			return false;
		}
		m_left -= units;
		return true;
	}
	u64 left() const { return m_left; }
	u64 perFrame() const { return m_per_frame; }

private:
	u64 m_per_frame;
	u64 m_left;
	u32 m_round = 1;
	// A move waited in this frame; in this round.
	bool m_waited = false;
	bool m_contended = false;
};

// One box a moving box may meet during a step.
struct NearbyCollisionInfo
{
	NearbyCollisionInfo(ActiveObject *obj, const aabb3f &box, v3s16 position = v3s16(0, 0, 0),
			u8 bouncy = 0, bool is_unloaded = false) :
		obj(obj), box(box), position(position), bouncy(bouncy), is_unloaded(is_unloaded)
	{}

	// The object owning the box; null for a node.
	ActiveObject *obj;
	// World coordinates.
	aabb3f box;
	// The node; (0, 0, 0) for objects.
	v3s16 position;
	u8 bouncy;
	// An unloaded place or an "ignore" node: a wall that is never reported.
	bool is_unloaded;
	// The moving box climbed onto it during this step.
	bool is_step_up = false;
};

// The active objects a server environment lends to moving boxes. The
// collision code filters them (removal and deactivation marks, the mover
// and what is attached to it, objects that do not collide).
class ServerCollisionObjects
{
public:
	virtual ~ServerCollisionObjects() = default;
	// Calls visit with every active object whose position lies in the box.
	virtual void forEachObjectInArea(const aabb3f &box,
			const std::function<void(ServerActiveObject *)> &visit) = 0;
};

// The active objects and the local player a client environment lends to
// moving boxes.
class ClientCollisionObjects
{
public:
	virtual ~ClientCollisionObjects() = default;
	// Appends every object within max_d of origin; returns how many
	// objects it looked at.
	virtual size_t getActiveObjects(const v3f &origin, f32 max_d,
			std::vector<ActiveObject *> &result) = 0;
	// The local player's collision box relative to its position, the
	// position, and its object (null until the server has sent it); false
	// when there is no local player.
	virtual bool getLocalPlayer(aabb3f *collisionbox, v3f *position, ActiveObject **object) = 0;
};

// Raised when a step was cut short (too long a step, too many collision
// passes, an unusable position or speed); only its readers reset it.
extern std::atomic<bool> g_collision_problems_encountered;

// Which axis of movingbox, moving at speed, first meets staticbox within
// *dtime. *dtime then holds the time until contact on the last axis
// looked at (negative when the boxes already overlap on it).
CollisionAxis axisAlignedCollision(const aabb3f &staticbox, const aabb3f &movingbox,
		v3f speed, f32 *dtime);

// Moves the box (relative to *pos) by *speed and accel for dtime, updating
// *pos and *speed. self, and what is attached to it, is never collided
// with. env may be null only for a box that meets nothing loaded. With
// work, the move counts its work against it and may wait or stop short
// (the result says so); without, it is never held back.
CollisionMoveResult collisionMoveSimple(Environment *env, IGameDef *gamedef, const aabb3f &box,
		f32 stepheight, f32 dtime, v3f *pos, v3f *speed, v3f accel,
		ActiveObject *self, bool collide_with_objects, StepUpMode step_up_mode,
		CollisionWorkAllowance *work = nullptr);

// Whether the box placed at pos touches a walkable node box, an unloaded
// place or, when asked, an object's box. Faces that only touch do not
// count.
bool collision_check_intersection(Environment *env, IGameDef *gamedef, const aabb3f &box,
		const v3f &pos, ActiveObject *self, bool collide_with_objects);
