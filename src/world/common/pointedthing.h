// What a player points at, and an item's overrides of what may be pointed
// at. The client sends a PointedThing with every interaction; raycasting
// fills one and consults the held item's Pointabilities on the way.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/system/types.h"

enum PointedThingType : u8
{
	POINTEDTHING_NOTHING = 0,
	POINTEDTHING_NODE = 1,
	POINTEDTHING_OBJECT = 2,
};

enum PointabilityType : u8
{
	POINTABLE_NOT = 0,
	POINTABLE = 1,
	// Stops the ray like a wall without being pointed at.
	POINTABLE_BLOCKING = 2,
};

struct PointedThing
{
	PointedThing() = default;
	// A node hit by a ray.
	PointedThing(const v3s16 &under, const v3s16 &above,
			const v3s16 &real_under, const v3f &point, const v3f &normal,
			u16 box_id, f32 distSq, PointabilityType pointability);
	// An active object hit by a ray.
	PointedThing(u16 id, const v3f &point, const v3f &normal,
			const v3f &raw_normal, f32 distSq, PointabilityType pointability);

	// "[nothing]", "[node under=x,y,z above=x,y,z]" or "[object id]".
	std::string dump() const;

	// Sends the type and, for a node, both positions; for an object, its
	// id. Everything the ray measured stays on the sender's side.
	void serialize(std::ostream &os) const;
	// Leaves the fields that are not sent as they were.
	void deSerialize(std::istream &is);

	// Compares what identifies the target, never the measurements.
	bool operator==(const PointedThing &other) const;
	bool operator!=(const PointedThing &other) const { return !(*this == other); }

	PointedThingType type = POINTEDTHING_NOTHING;
	PointabilityType pointability = POINTABLE;
	v3s16 node_undersurface;
	v3s16 node_abovesurface;
	v3s16 node_real_undersurface;
	u16 object_id = 0;
	u16 box_id = 0;
	v3f intersection_point;
	v3f intersection_normal;
	v3f raw_intersection_normal;
	f32 distanceSq = 0;
};

struct Pointabilities
{
	typedef std::unordered_map<std::string, PointabilityType> TypeMap;
	// Same type as ItemGroupList: the groups of a node or the armor groups
	// of an object.
	typedef std::unordered_map<std::string, int> GroupRatings;

	// A name entry wins over every group; among the groups the thing is in,
	// pointable wins over not pointable, which wins over blocking.
	std::optional<PointabilityType> matchNode(const std::string &name,
			const GroupRatings &groups) const;
	std::optional<PointabilityType> matchObject(const std::string &name,
			const GroupRatings &groups) const;
	// Players are matched by their armor groups only.
	std::optional<PointabilityType> matchPlayer(const GroupRatings &groups) const;

	void serialize(std::ostream &os) const;
	void deSerialize(std::istream &is);

	static void serializeTypeMap(std::ostream &os, const TypeMap &map);
	static void deSerializeTypeMap(std::istream &is, TypeMap &map);
	static void serializePointabilityType(std::ostream &os, PointabilityType type);
	static PointabilityType deSerializePointabilityType(std::istream &is);

	TypeMap nodes;
	TypeMap node_groups;
	TypeMap objects;
	TypeMap object_groups;
};
