#include "world/nodes/mapnode.h"

#include <cmath>
#include <cstring>
#include <istream>
#include <numbers>

#include "base/encoding/serialize.h"
#include "base/math/constants.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "world/common/legacy_content_ids.h"
#include "world/nodes/nodedef.h"

const v3s16 connected_neighbor_offsets[6] = {
	v3s16(0, 1, 0), // NEIGHBOR_TOP
	v3s16(0, -1, 0), // NEIGHBOR_BOTTOM
	v3s16(0, 0, -1), // NEIGHBOR_FRONT
	v3s16(-1, 0, 0), // NEIGHBOR_LEFT
	v3s16(0, 0, 1), // NEIGHBOR_BACK
	v3s16(1, 0, 0), // NEIGHBOR_RIGHT
};

const u8 wallmounted_to_facedir[8] = {20, 0, 17, 15, 8, 6, 21, 1};

const u8 rotate_facedir[24][4] = {
	{0, 1, 2, 3}, {1, 2, 3, 0}, {2, 3, 0, 1}, {3, 0, 1, 2},
	{4, 13, 10, 19}, {5, 14, 11, 16}, {6, 15, 8, 17}, {7, 12, 9, 18},
	{8, 17, 6, 15}, {9, 18, 7, 12}, {10, 19, 4, 13}, {11, 16, 5, 14},
	{12, 9, 18, 7}, {13, 10, 19, 4}, {14, 11, 16, 5}, {15, 8, 17, 6},
	{16, 5, 14, 11}, {17, 6, 15, 8}, {18, 7, 12, 9}, {19, 4, 13, 10},
	{20, 23, 22, 21}, {21, 20, 23, 22}, {22, 21, 20, 23}, {23, 22, 21, 20},
};

namespace
{

// Direction of each wallmounted value.
const s16 wallmounted_dirs[3][8] = {
	{0, 0, 1, -1, 0, 0, 0, 0}, // x
	{1, -1, 0, 0, 0, 0, 1, -1}, // y
	{0, 0, 0, 0, 1, -1, 0, 0}, // z
};

// The rotation of the wall values 2 to 5, and back.
const s32 wallmounted_to_rot[4] = {0, 2, 1, 3};
const u8 rot_to_wallmounted[4] = {2, 4, 3, 5};

constexpr u8 FACEDIR_MASK = 0x1F;
constexpr u8 FACEDIR_COUNT = 24;
constexpr u8 FOURDIR_MASK = 0x03;
constexpr u8 WALLMOUNTED_MASK = 0x07;
constexpr u8 DEGROTATE_STEPS = 240;
constexpr u8 COLORDEGROTATE_MASK = 0x1F;
constexpr u8 COLORDEGROTATE_STEPS = 24;

bool is_facedir(ContentParamType2 t)
{
	return t == CPT2_FACEDIR || t == CPT2_COLORED_FACEDIR;
}
bool is_4dir(ContentParamType2 t)
{
	return t == CPT2_4DIR || t == CPT2_COLORED_4DIR;
}
bool is_wallmounted(ContentParamType2 t)
{
	return t == CPT2_WALLMOUNTED || t == CPT2_COLORED_WALLMOUNTED;
}

// Drawn standing on the floor when not wallmounted.
bool hangs_low(NodeDrawType d)
{
	return d == NDT_TORCHLIKE || d == NDT_SIGNLIKE || d == NDT_PLANTLIKE ||
			d == NDT_PLANTLIKE_ROOTED;
}

bool is_liquid_level_node(const ContentFeatures &f)
{
	return f.paramtype2 == CPT2_FLOWINGLIQUID || f.liquidtype == LIQUID_FLOWING;
}

/*
	Turning boxes. The turns of node boxes are quarter and half turns, done in
	double precision from the float corners and stored back as floats, so
	they leave the tiny residues that a cosine of 90° carries.
*/

struct Turn
{
	f64 c;
	f64 s;
};

Turn turn_of(f64 degrees)
{
	const f64 r = degrees * std::numbers::pi / 180.0;
	return {std::cos(r), std::sin(r)};
}

// The turns used here, computed once.
const Turn TURN_0 = turn_of(0);
const Turn TURN_P90 = turn_of(90);
const Turn TURN_M90 = turn_of(-90);
const Turn TURN_180 = turn_of(180);
const Turn TURN_M180 = turn_of(-180);

// (a, b) -> (a cos - b sin, a sin + b cos)
void turn_pair(f32 &a, f32 &b, const Turn &t)
{
	const f64 da = a, db = b;
	a = (f32)(da * t.c - db * t.s);
	b = (f32)(da * t.s + db * t.c);
}

void turn_y(v3f &p, const Turn &t)
{
	turn_pair(p.X, p.Z, t);
}
void turn_x(v3f &p, const Turn &t)
{
	turn_pair(p.Y, p.Z, t);
}
void turn_z(v3f &p, const Turn &t)
{
	turn_pair(p.X, p.Y, t);
}

// Turn about the vertical axis for facedir & 3.
const Turn *const facedir_y_turns[4] = {nullptr, &TURN_M90, &TURN_180, &TURN_P90};

void turn_facedir(v3f &p, u8 facedir)
{
	if (const Turn *t = facedir_y_turns[facedir & 3])
		turn_y(p, *t);
	switch (facedir >> 2) {
	case 1: turn_x(p, TURN_P90); break;
	case 2: turn_x(p, TURN_M90); break;
	case 3: turn_z(p, TURN_M90); break;
	case 4: turn_z(p, TURN_P90); break;
	case 5: turn_z(p, TURN_M180); break;
	default: break;
	}
}

// The facedir that turns fixed and leveled boxes.
u8 box_facedir(const MapNode &n, const ContentFeatures &f)
{
	if (is_facedir(f.paramtype2))
		return (n.param2 & FACEDIR_MASK) % FACEDIR_COUNT;
	if (is_wallmounted(f.paramtype2))
		return wallmounted_to_facedir[n.param2 & WALLMOUNTED_MASK];
	if (is_4dir(f.paramtype2))
		return n.param2 & FOURDIR_MASK;
	return 0;
}

// A box turned about the vertical axis, rebuilt from its turned corners.
aabb3f turned_about_y(const aabb3f &box, const Turn &t)
{
	v3f a = box.MinEdge;
	v3f b = box.MaxEdge;
	turn_y(a, t);
	turn_y(b, t);
	aabb3f out(a);
	out.addInternalPoint(b);
	return out;
}

void append_wallmounted(const MapNode &n, const ContentFeatures &f, const NodeBox &nodebox,
		const NodeDefManager *nodemgr, std::vector<aabb3f> *boxes)
{
	switch (n.getWallMounted(nodemgr)) {
	case 0: boxes->push_back(nodebox.wall_top); break;
	case 6: boxes->push_back(turned_about_y(nodebox.wall_top, TURN_P90)); break;
	case 1: boxes->push_back(nodebox.wall_bottom); break;
	case 7: boxes->push_back(turned_about_y(nodebox.wall_bottom, TURN_M90)); break;
	case 2: boxes->push_back(turned_about_y(nodebox.wall_side, TURN_180)); break;
	case 3: boxes->push_back(turned_about_y(nodebox.wall_side, TURN_0)); break;
	case 4: boxes->push_back(turned_about_y(nodebox.wall_side, TURN_M90)); break;
	case 5: boxes->push_back(turned_about_y(nodebox.wall_side, TURN_P90)); break;
	}
}

void append_connected(const NodeBox &nodebox, std::vector<aabb3f> *boxes, u8 neighbors)
{
	const NodeBoxConnected *c = nodebox.connected.get();
	if (!c) {
		boxes->insert(boxes->end(), nodebox.fixed.begin(), nodebox.fixed.end());
		return;
	}
	const std::vector<aabb3f> *connect[6] = {&c->connect_top, &c->connect_bottom,
			&c->connect_front, &c->connect_left, &c->connect_back, &c->connect_right};
	const std::vector<aabb3f> *disconnected[6] = {&c->disconnected_top,
			&c->disconnected_bottom, &c->disconnected_front, &c->disconnected_left,
			&c->disconnected_back, &c->disconnected_right};
	constexpr u8 SIDE_BITS = NEIGHBOR_FRONT | NEIGHBOR_LEFT | NEIGHBOR_BACK | NEIGHBOR_RIGHT;

	std::vector<const std::vector<aabb3f> *> lists;
	lists.reserve(9);
	lists.push_back(&nodebox.fixed);
	for (int i = 0; i < 6; i++)
		lists.push_back((neighbors & (1 << i)) ? connect[i] : disconnected[i]);
	if (neighbors == 0)
		lists.push_back(&c->disconnected);
	if ((neighbors & SIDE_BITS) == 0)
		lists.push_back(&c->disconnected_sides);

	size_t total = boxes->size();
	for (const auto *l : lists)
		total += l->size();
	boxes->reserve(total);
	for (const auto *l : lists)
		boxes->insert(boxes->end(), l->begin(), l->end());
}

[[noreturn]] void throw_unsupported_version()
{
	throw VersionMismatchException("ERROR: MapNode format not supported");
}

} // namespace

u8 MapNode::getFaceDir(const NodeDefManager *nodemgr, bool allow_wallmounted) const
{
	const ContentFeatures &f = nodemgr->get(*this);
	if (is_facedir(f.paramtype2))
		return (param2 & FACEDIR_MASK) % FACEDIR_COUNT;
	if (is_4dir(f.paramtype2))
		return param2 & FOURDIR_MASK;
	if (allow_wallmounted && is_wallmounted(f.paramtype2))
		return wallmounted_to_facedir[param2 & WALLMOUNTED_MASK];
	return 0;
}

u8 MapNode::getWallMounted(const NodeDefManager *nodemgr) const
{
	const ContentFeatures &f = nodemgr->get(*this);
	if (is_wallmounted(f.paramtype2))
		return param2 & WALLMOUNTED_MASK;
	return hangs_low(f.drawtype) ? 1 : 0;
}

v3s16 MapNode::getWallMountedDir(const NodeDefManager *nodemgr) const
{
	const ContentFeatures &f = nodemgr->get(*this);
	if (is_wallmounted(f.paramtype2)) {
		const u8 w = param2 & WALLMOUNTED_MASK;
		return v3s16(wallmounted_dirs[0][w], wallmounted_dirs[1][w], wallmounted_dirs[2][w]);
	}
	return hangs_low(f.drawtype) ? v3s16(0, -1, 0) : v3s16(0, 1, 0);
}

u8 MapNode::getDegRotate(const NodeDefManager *nodemgr) const
{
	const ContentFeatures &f = nodemgr->get(*this);
	if (f.paramtype2 == CPT2_COLORED_DEGROTATE)
		return ((param2 & COLORDEGROTATE_MASK) % COLORDEGROTATE_STEPS) * 10;
	if (f.paramtype2 == CPT2_DEGROTATE)
		return param2 % DEGROTATE_STEPS;
	return 0;
}

void MapNode::rotateAlongYAxis(const NodeDefManager *nodemgr, Rotation rot)
{
	const ContentParamType2 cpt2 = nodemgr->get(*this).paramtype2;
	const int r = rot & 3;

	if (is_facedir(cpt2)) {
		const u8 fd = (param2 & FACEDIR_MASK) % FACEDIR_COUNT;
		param2 = (param2 & ~FACEDIR_MASK) | rotate_facedir[fd][r];
	} else if (is_4dir(cpt2)) {
		param2 = (param2 & ~FOURDIR_MASK) | rotate_facedir[param2 & FOURDIR_MASK][r];
	} else if (is_wallmounted(cpt2)) {
		const u8 w = param2 & WALLMOUNTED_MASK;
		// Ceiling and floor, turned or not, keep their value.
		if (w < 2 || w > 5)
			return;
		param2 = (param2 & ~WALLMOUNTED_MASK) |
				rot_to_wallmounted[(wallmounted_to_rot[w - 2] - r) & 3];
	} else if (cpt2 == CPT2_DEGROTATE) {
		param2 = (param2 + 60 * r) % DEGROTATE_STEPS;
	} else if (cpt2 == CPT2_COLORED_DEGROTATE) {
		param2 = (param2 & ~COLORDEGROTATE_MASK) |
				(((param2 & COLORDEGROTATE_MASK) + 6 * r) % COLORDEGROTATE_STEPS);
	}
}

u8 MapNode::getLevel(const NodeDefManager *nodemgr) const
{
	const ContentFeatures &f = nodemgr->get(*this);
	if (f.liquidtype == LIQUID_SOURCE)
		return LIQUID_LEVEL_SOURCE;
	if (is_liquid_level_node(f))
		return param2 & LIQUID_LEVEL_MASK;
	if (f.paramtype2 == CPT2_LEVELED) {
		const u8 level = param2 & LEVELED_MASK;
		if (level != 0)
			return level;
	}
	// The fixed level of the definition.
	return f.leveled > f.leveled_max ? f.leveled_max : f.leveled;
}

u8 MapNode::getMaxLevel(const NodeDefManager *nodemgr) const
{
	const ContentFeatures &f = nodemgr->get(*this);
	if (is_liquid_level_node(f))
		return LIQUID_LEVEL_MAX;
	if (f.paramtype2 == CPT2_LEVELED || f.leveled != 0)
		return f.leveled_max;
	return 0;
}

s8 MapNode::setLevel(const NodeDefManager *nodemgr, s16 level)
{
	const ContentFeatures &f = nodemgr->get(*this);
	if (is_liquid_level_node(f) || f.liquidtype == LIQUID_SOURCE) {
		if (level <= 0) {
			setContent(CONTENT_AIR);
			return 0;
		}
		if (level >= LIQUID_LEVEL_SOURCE) {
			const content_t source = f.liquid_alternative_source_id;
			setContent(source);
			param2 = 0;
			return (s8)(level - LIQUID_LEVEL_SOURCE);
		}
		const content_t flowing = f.liquid_alternative_flowing_id;
		setContent(flowing);
		param2 = (param2 & ~LIQUID_LEVEL_MASK) | (u8)level;
		return 0;
	}
	if (f.paramtype2 == CPT2_LEVELED) {
		s8 rest = 0;
		if (level < 0) {
			rest = (s8)level;
			level = 0;
		} else if (level > f.leveled_max) {
			rest = (s8)(level - f.leveled_max);
			level = f.leveled_max;
		}
		param2 = (param2 & ~LEVELED_MASK) | ((u8)level & LEVELED_MASK);
		return rest;
	}
	return 0;
}

s8 MapNode::addLevel(const NodeDefManager *nodemgr, s16 add)
{
	return setLevel(nodemgr, (s16)(getLevel(nodemgr) + add));
}

u8 MapNode::getNeighbors(const NodeDefManager *nodemgr, const MapNode (&neighbors)[6]) const
{
	const ContentFeatures &f = nodemgr->get(*this);
	if (f.drawtype != NDT_NODEBOX || f.node_box.type != NODEBOX_CONNECTED)
		return 0;
	u8 mask = 0;
	for (int i = 0; i < 6; i++) {
		const u8 bit = 1 << i;
		if (nodemgr->nodeboxConnects(*this, neighbors[i], bit))
			mask |= bit;
	}
	return mask;
}

void MapNode::getNodeBoxes(const NodeDefManager *nodemgr, std::vector<aabb3f> *boxes,
		u8 neighbors) const
{
	transformNodeBox(*this, nodemgr->get(*this).node_box, nodemgr, boxes, neighbors);
}

void MapNode::getCollisionBoxes(const NodeDefManager *nodemgr, std::vector<aabb3f> *boxes,
		u8 neighbors) const
{
	const ContentFeatures &f = nodemgr->get(*this);
	const NodeBox &box = f.collision_box.fixed.empty() ? f.node_box : f.collision_box;
	transformNodeBox(*this, box, nodemgr, boxes, neighbors);
}

void MapNode::getSelectionBoxes(const NodeDefManager *nodemgr, std::vector<aabb3f> *boxes,
		u8 neighbors) const
{
	transformNodeBox(*this, nodemgr->get(*this).selection_box, nodemgr, boxes, neighbors);
}

void transformNodeBox(const MapNode &n, const NodeBox &nodebox,
		const NodeDefManager *nodemgr, std::vector<aabb3f> *boxes, u8 neighbors)
{
	const ContentFeatures &f = nodemgr->get(n);
	switch (nodebox.type) {
	case NODEBOX_FIXED:
	case NODEBOX_LEVELED: {
		const u8 facedir = box_facedir(n, f);
		// Level 64 reaches the top of the node.
		const f32 top = ((f32)n.getLevel(nodemgr) * (1.0f / 64.0f) - 0.5f) * BS;
		boxes->reserve(boxes->size() + nodebox.fixed.size());
		for (aabb3f box : nodebox.fixed) {
			if (nodebox.type == NODEBOX_LEVELED)
				box.MaxEdge.Y = top;
			if (facedir != 0) {
				turn_facedir(box.MinEdge, facedir);
				turn_facedir(box.MaxEdge, facedir);
			}
			box.repair();
			boxes->push_back(box);
		}
		break;
	}
	case NODEBOX_WALLMOUNTED:
		append_wallmounted(n, f, nodebox, nodemgr, boxes);
		break;
	case NODEBOX_CONNECTED:
		append_connected(nodebox, boxes, neighbors);
		break;
	default:
		boxes->emplace_back(-BS / 2, -BS / 2, -BS / 2,
				BS / 2, BS / 2, BS / 2);
		break;
	}
}

/*
	Byte forms
*/

u32 MapNode::serializedLength(u8 version)
{
	if (version >= 30)
		throw_unsupported_version();
	if (version == 0)
		return 1;
	if (version <= 9)
		return 2;
	if (version <= 23)
		return 3;
	return 4;
}

void MapNode::serialize(u8 *dest, u8 version) const
{
	if (version < 24 || version >= 30)
		throw_unsupported_version();
	writeU16(dest, param0);
	writeU8(dest + 2, param1);
	writeU8(dest + 3, param2);
}

void MapNode::deSerialize(const u8 *source, u8 version)
{
	if (version >= 30)
		throw_unsupported_version();

	if (version >= 24) {
		param0 = readU16(source);
		param1 = source[2];
		param2 = source[3];
		return;
	}
	if (version >= 22) {
		param0 = source[0];
		param1 = source[1];
		param2 = source[2];
		// Contents of 0x80 and above took four more bits from param2.
		if (param0 >= 0x80) {
			param0 |= (source[2] & 0xF0) << 4;
			param2 = source[2] & 0x0F;
		}
		return;
	}

	param0 = source[0];
	if (version >= 2)
		param1 = source[1];
	if (version >= 10) {
		param2 = source[2];
		if (source[0] >= 0x80) {
			param0 = (source[0] << 4) | (source[2] >> 4);
			param2 = source[2] & 0x0F;
		}
	}
	if (version <= 19) {
		// The oldest forms spelled "no data" and "air" as 255 and 254.
		if (param0 == 255)
			param0 = CONTENT_IGNORE;
		else if (param0 == 254)
			param0 = CONTENT_AIR;
	}
	param0 = mapnode_translate_to_internal(param0, version);
}

Buffer<u8> MapNode::serializeBulk(int version, const MapNode *nodes, u32 count,
		u8 content_width, u8 params_width, bool uniform)
{
	if (version < 24 || version > 29)
		throw_unsupported_version();
	sanity_check(content_width == 2);
	sanity_check(params_width == 2);

	Buffer<u8> result(count * 4);
	u8 *param0s = result.data();
	u8 *param1s = param0s + 2 * count;
	u8 *param2s = param1s + count;
	if (uniform) {
		const MapNode n = nodes[0];
		for (u32 i = 0; i < count; i++)
			writeU16(param0s + 2 * i, n.param0);
		std::memset(param1s, n.param1, count);
		std::memset(param2s, n.param2, count);
	} else {
		for (u32 i = 0; i < count; i++) {
			writeU16(param0s + 2 * i, nodes[i].param0);
			param1s[i] = nodes[i].param1;
			param2s[i] = nodes[i].param2;
		}
	}
	return result;
}

void MapNode::deSerializeBulk(std::istream &is, int version, MapNode *nodes,
		u32 count, u8 content_width, u8 params_width)
{
	if (version > 29)
		throw_unsupported_version();
	if (version <= 21 || (content_width != 1 && content_width != 2) || params_width != 2)
		throw SerializationError("Deserialize bulk node data error");

	// Everything is read before the array is touched, so a short stream (a
	// cut compressed stream yields one) leaves no half-read node behind.
	const u32 len = count * (content_width + 2);
	Buffer<u8> data(len);
	is.read(reinterpret_cast<char *>(data.data()), len);
	if ((u32)is.gcount() != len)
		throw SerializationError("Deserialize bulk node data error: the node data ended early");

	const u8 *param0s = data.data();
	const u8 *param1s = param0s + count * content_width;
	const u8 *param2s = param1s + count;
	if (content_width == 2) {
		for (u32 i = 0; i < count; i++) {
			nodes[i].param0 = readU16(param0s + 2 * i);
			nodes[i].param1 = param1s[i];
			nodes[i].param2 = param2s[i];
		}
	} else {
		for (u32 i = 0; i < count; i++) {
			u16 c = param0s[i];
			u8 p2 = param2s[i];
			if (c >= 0x80) {
				c = (c << 4) | (p2 >> 4);
				p2 &= 0x0F;
			}
			nodes[i].param0 = c;
			nodes[i].param1 = param1s[i];
			nodes[i].param2 = p2;
		}
	}
}
