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
	// Appends every object within max_d of origin.
	virtual void getActiveObjects(const v3f &origin, f32 max_d,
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
// with. env may be null only for a box that meets nothing loaded.
CollisionMoveResult collisionMoveSimple(Environment *env, IGameDef *gamedef, const aabb3f &box,
		f32 stepheight, f32 dtime, v3f *pos, v3f *speed, v3f accel,
		ActiveObject *self, bool collide_with_objects, StepUpMode step_up_mode);

// Whether the box placed at pos touches a walkable node box, an unloaded
// place or, when asked, an object's box. Faces that only touch do not
// count.
bool collision_check_intersection(Environment *env, IGameDef *gamedef, const aabb3f &box,
		const v3f &pos, ActiveObject *self, bool collide_with_objects);
