#include "world/common/pointedthing.h"

#include <istream>
#include <ostream>
#include <sstream>

#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"

PointedThing::PointedThing(const v3s16 &under, const v3s16 &above,
		const v3s16 &real_under, const v3f &point, const v3f &normal,
		u16 box_id, f32 distSq, PointabilityType pointability) :
	type(POINTEDTHING_NODE),
	pointability(pointability),
	node_undersurface(under),
	node_abovesurface(above),
	node_real_undersurface(real_under),
	box_id(box_id),
	intersection_point(point),
	intersection_normal(normal),
	raw_intersection_normal(normal),
	distanceSq(distSq)
{}

PointedThing::PointedThing(u16 id, const v3f &point, const v3f &normal,
		const v3f &raw_normal, f32 distSq, PointabilityType pointability) :
	type(POINTEDTHING_OBJECT),
	pointability(pointability),
	object_id(id),
	intersection_point(point),
	intersection_normal(normal),
	raw_intersection_normal(raw_normal),
	distanceSq(distSq)
{}

std::string PointedThing::dump() const
{
	std::ostringstream os(std::ios::binary);
	switch (type) {
	case POINTEDTHING_NOTHING:
		os << "[nothing]";
		break;
	case POINTEDTHING_NODE: {
		const v3s16 &u = node_undersurface;
		const v3s16 &a = node_abovesurface;
		os << "[node under=" << u.X << "," << u.Y << "," << u.Z
		   << " above=" << a.X << "," << a.Y << "," << a.Z << "]";
		break;
	}
	case POINTEDTHING_OBJECT:
		os << "[object " << object_id << "]";
		break;
	default:
		os << "[unknown PointedThing]";
	}
	return os.str();
}

void PointedThing::serialize(std::ostream &os) const
{
	writeU8(os, 0); // version
	writeU8(os, (u8)type);
	switch (type) {
	case POINTEDTHING_NOTHING:
		break;
	case POINTEDTHING_NODE:
		writeV3S16(os, node_undersurface);
		writeV3S16(os, node_abovesurface);
		break;
	case POINTEDTHING_OBJECT:
		writeU16(os, object_id);
		break;
	}
}

void PointedThing::deSerialize(std::istream &is)
{
	if (readU8(is) != 0)
		throw SerializationError("unsupported PointedThing version");
	const u8 t = readU8(is);
	if (t > POINTEDTHING_OBJECT)
		throw SerializationError("unsupported PointedThingType");
	type = (PointedThingType)t;
	switch (type) {
	case POINTEDTHING_NOTHING:
		break;
	case POINTEDTHING_NODE:
		node_undersurface = readV3S16(is);
		node_abovesurface = readV3S16(is);
		break;
	case POINTEDTHING_OBJECT:
		object_id = readU16(is);
		break;
	}
}

bool PointedThing::operator==(const PointedThing &other) const
{
	if (type != other.type)
		return false;
	if (type == POINTEDTHING_NODE)
		return node_undersurface == other.node_undersurface &&
				node_abovesurface == other.node_abovesurface &&
				node_real_undersurface == other.node_real_undersurface &&
				pointability == other.pointability;
	if (type == POINTEDTHING_OBJECT)
		return object_id == other.object_id &&
				pointability == other.pointability;
	return true;
}

// Only groups the thing is in (rating above 0) take part. The map's own
// order never decides the result: pointable > not pointable > blocking.
static std::optional<PointabilityType> matchGroups(
		const Pointabilities::TypeMap &map,
		const Pointabilities::GroupRatings &groups)
{
	bool seen_not = false;
	bool seen_blocking = false;
	for (const auto &[group, type] : map) {
		auto rating = groups.find(group);
		if (rating == groups.end() || rating->second <= 0)
			continue;
		if (type == POINTABLE)
			return POINTABLE;
		if (type == POINTABLE_NOT)
			seen_not = true;
		else if (type == POINTABLE_BLOCKING)
			seen_blocking = true;
	}
	if (seen_not)
		return POINTABLE_NOT;
	if (seen_blocking)
		return POINTABLE_BLOCKING;
	return std::nullopt;
}

std::optional<PointabilityType> Pointabilities::matchNode(
		const std::string &name, const GroupRatings &groups) const
{
	auto i = nodes.find(name);
	if (i != nodes.end())
		return i->second;
	return matchGroups(node_groups, groups);
}

std::optional<PointabilityType> Pointabilities::matchObject(
		const std::string &name, const GroupRatings &groups) const
{
	auto i = objects.find(name);
	if (i != objects.end())
		return i->second;
	return matchGroups(object_groups, groups);
}

std::optional<PointabilityType> Pointabilities::matchPlayer(
		const GroupRatings &groups) const
{
	return matchGroups(object_groups, groups);
}

void Pointabilities::serializePointabilityType(std::ostream &os,
		PointabilityType type)
{
	writeU8(os, (u8)type);
}

PointabilityType Pointabilities::deSerializePointabilityType(std::istream &is)
{
	const u8 t = readU8(is);
	// An unknown kind from a newer peer points like the default.
	if (t > POINTABLE_BLOCKING)
		return POINTABLE;
	return (PointabilityType)t;
}

void Pointabilities::serializeTypeMap(std::ostream &os, const TypeMap &map)
{
	writeU32(os, (u32)map.size());
	for (const auto &[name, type] : map) {
		os << serializeString16(name);
		serializePointabilityType(os, type);
	}
}

void Pointabilities::deSerializeTypeMap(std::istream &is, TypeMap &map)
{
	map.clear();
	// The count comes from the peer: nothing is reserved by it, and every
	// entry consumes input or throws, so a false count ends at "EOF".
	const u32 count = readU32(is);
	for (u32 i = 0; i < count; i++) {
		std::string name = deSerializeString16(is);
		map[std::move(name)] = deSerializePointabilityType(is);
	}
}

void Pointabilities::serialize(std::ostream &os) const
{
	writeU8(os, 0); // version
	serializeTypeMap(os, nodes);
	serializeTypeMap(os, node_groups);
	serializeTypeMap(os, objects);
	serializeTypeMap(os, object_groups);
}

void Pointabilities::deSerialize(std::istream &is)
{
	if (readU8(is) != 0)
		throw SerializationError("unsupported Pointabilities version");
	deSerializeTypeMap(is, nodes);
	deSerializeTypeMap(is, node_groups);
	deSerializeTypeMap(is, objects);
	deSerializeTypeMap(is, object_groups);
}
