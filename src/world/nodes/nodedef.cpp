#include "world/nodes/nodedef.h"

#include <algorithm>
#include <cstdlib>
#include <istream>
#include <ostream>

#include "base/encoding/serialize.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "world/nodes/node_visuals.h"

// The writers' format versions. Readers accept these and newer.
static constexpr u8 NODEBOX_VERSION = 6;
static constexpr u8 TILEDEF_VERSION = 6;
static constexpr u8 CONTENTFEATURES_VERSION = 13;

static constexpr u16 TILE_FLAG_BACKFACE_CULLING = 1 << 0;
static constexpr u16 TILE_FLAG_TILEABLE_HORIZONTAL = 1 << 1;
static constexpr u16 TILE_FLAG_TILEABLE_VERTICAL = 1 << 2;
static constexpr u16 TILE_FLAG_HAS_COLOR = 1 << 3;
static constexpr u16 TILE_FLAG_HAS_SCALE = 1 << 4;
static constexpr u16 TILE_FLAG_HAS_ALIGN_STYLE = 1 << 5;

/*
	NodeBox
*/

std::array<std::vector<NodeBoxBox> *, 14> NodeBoxConnected::lists()
{
	return {&connect_top, &connect_bottom, &connect_front, &connect_left,
			&connect_back, &connect_right, &disconnected_top,
			&disconnected_bottom, &disconnected_front, &disconnected_left,
			&disconnected_back, &disconnected_right, &disconnected,
			&disconnected_sides};
}

std::array<const std::vector<NodeBoxBox> *, 14> NodeBoxConnected::lists() const
{
	auto mut = const_cast<NodeBoxConnected *>(this)->lists();
	std::array<const std::vector<NodeBoxBox> *, 14> result;
	for (size_t i = 0; i < mut.size(); i++)
		result[i] = mut[i];
	return result;
}

void NodeBox::reset()
{
	type = NODEBOX_REGULAR;
	fixed.clear();
	// Slabs one sixteenth of a node thick at the top, bottom and -X side.
	wall_top = NodeBoxBox(-5, 4.375f, -5, 5, 5, 5);
	wall_bottom = NodeBoxBox(-5, -5, -5, 5, -4.375f, 5);
	wall_side = NodeBoxBox(-5, -5, -5, -4.375f, 5, 5);
	connected.reset();
}

static void write_box(std::ostream &os, const NodeBoxBox &box)
{
	writeF32(os, box.MinEdge.X);
	writeF32(os, box.MinEdge.Y);
	writeF32(os, box.MinEdge.Z);
	writeF32(os, box.MaxEdge.X);
	writeF32(os, box.MaxEdge.Y);
	writeF32(os, box.MaxEdge.Z);
}

// Corners are kept as read, also when a minimum lies above its maximum.
static NodeBoxBox read_box(std::istream &is)
{
	NodeBoxBox box;
	box.MinEdge.X = readF32(is);
	box.MinEdge.Y = readF32(is);
	box.MinEdge.Z = readF32(is);
	box.MaxEdge.X = readF32(is);
	box.MaxEdge.Y = readF32(is);
	box.MaxEdge.Z = readF32(is);
	return box;
}

static void write_box_list(std::ostream &os, const std::vector<NodeBoxBox> &boxes)
{
	if (boxes.size() > UINT16_MAX)
		throw SerializationError("NodeBox: more than 65535 boxes in one list");
	writeU16(os, (u16)boxes.size());
	for (const NodeBoxBox &box : boxes)
		write_box(os, box);
}

static void read_box_list(std::istream &is, std::vector<NodeBoxBox> &boxes)
{
	// No reserve by the peer's count: a false count ends at "EOF".
	const u16 count = readU16(is);
	for (u16 i = 0; i < count; i++)
		boxes.push_back(read_box(is));
}

void NodeBox::serialize(std::ostream &os, u16 protocol_version) const
{
	writeU8(os, NODEBOX_VERSION);
	writeU8(os, type);
	switch (type) {
	case NODEBOX_FIXED:
	case NODEBOX_LEVELED:
		write_box_list(os, fixed);
		break;
	case NODEBOX_WALLMOUNTED:
		write_box(os, wall_top);
		write_box(os, wall_bottom);
		write_box(os, wall_side);
		break;
	case NODEBOX_CONNECTED: {
		write_box_list(os, fixed);
		// A connected box always has its lists; should one ever lack
		// them, it is sent as a connected box without any.
		static const NodeBoxConnected none;
		const NodeBoxConnected &c = connected ? *connected : none;
		for (const std::vector<NodeBoxBox> *list : c.lists())
			write_box_list(os, *list);
		break;
	}
	default:
		break;
	}
}

void NodeBox::deSerialize(std::istream &is)
{
	if (readU8(is) < NODEBOX_VERSION)
		throw SerializationError("unsupported NodeBox version");

	reset();

	const u8 t = readU8(is);
	if (t > NODEBOX_CONNECTED)
		return; // a newer peer's type: the full node, nothing more read
	type = (NodeBoxType)t;

	switch (type) {
	case NODEBOX_FIXED:
	case NODEBOX_LEVELED:
		read_box_list(is, fixed);
		break;
	case NODEBOX_WALLMOUNTED:
		wall_top = read_box(is);
		wall_bottom = read_box(is);
		wall_side = read_box(is);
		break;
	case NODEBOX_CONNECTED:
		connected = std::make_shared<NodeBoxConnected>();
		read_box_list(is, fixed);
		for (std::vector<NodeBoxBox> *list : connected->lists())
			read_box_list(is, *list);
		break;
	default:
		break;
	}
}

/*
	TileDef
*/

// Peers before protocol 40 take a name that starts with "[" for a
// generated image only after a base image; these three generators were
// understood on their own.
static bool needs_blank_base(const std::string &name)
{
	if (name.empty() || name[0] != '[')
		return false;
	for (const char *prefix : {"[combine:", "[inventorycube{", "[lowpart:"}) {
		if (name.compare(0, std::char_traits<char>::length(prefix), prefix) == 0)
			return false;
	}
	return true;
}

void TileDef::serialize(std::ostream &os, u16 protocol_version) const
{
	writeU8(os, TILEDEF_VERSION);
	if (protocol_version < 40 && needs_blank_base(name))
		os << serializeString16("blank.png^" + name);
	else
		os << serializeString16(name);
	// The tile's own format version stands in for the protocol version:
	// tiles have always sent the absolute animation length.
	animation.serialize(os, TILEDEF_VERSION);

	u16 flags = 0;
	if (backface_culling)
		flags |= TILE_FLAG_BACKFACE_CULLING;
	if (tileable_horizontal)
		flags |= TILE_FLAG_TILEABLE_HORIZONTAL;
	if (tileable_vertical)
		flags |= TILE_FLAG_TILEABLE_VERTICAL;
	if (has_color)
		flags |= TILE_FLAG_HAS_COLOR;
	if (scale != 0)
		flags |= TILE_FLAG_HAS_SCALE;
	if (align_style != ALIGN_STYLE_NODE)
		flags |= TILE_FLAG_HAS_ALIGN_STYLE;
	writeU16(os, flags);

	if (has_color) {
		writeU8(os, color.getRed());
		writeU8(os, color.getGreen());
		writeU8(os, color.getBlue());
	}
	if (scale != 0)
		writeU8(os, scale);
	if (align_style != ALIGN_STYLE_NODE)
		writeU8(os, align_style);
}

void TileDef::deSerialize(std::istream &is, u16 protocol_version)
{
	if (readU8(is) < TILEDEF_VERSION)
		throw SerializationError("unsupported TileDef version");
	name = deSerializeString16(is);
	animation.deSerialize(is, protocol_version);

	// Only the low byte carries flags so far.
	const u16 flags = readU16(is) & 0xFF;
	backface_culling = flags & TILE_FLAG_BACKFACE_CULLING;
	tileable_horizontal = flags & TILE_FLAG_TILEABLE_HORIZONTAL;
	tileable_vertical = flags & TILE_FLAG_TILEABLE_VERTICAL;
	has_color = flags & TILE_FLAG_HAS_COLOR;
	if (has_color) {
		// The alpha channel is not sent and keeps its value.
		color.setRed(readU8(is));
		color.setGreen(readU8(is));
		color.setBlue(readU8(is));
	}
	scale = (flags & TILE_FLAG_HAS_SCALE) ? readU8(is) : 0;
	align_style = ALIGN_STYLE_NODE;
	if (flags & TILE_FLAG_HAS_ALIGN_STYLE) {
		const u8 a = readU8(is);
		if (a <= ALIGN_STYLE_USER_DEFINED)
			align_style = (AlignStyle)a;
	}
}

/*
	TextureSettings
*/

void TextureSettings::readSettings()
{
	connected_glass = g_settings->getBool("connected_glass");
	translucent_liquids = g_settings->getBool("translucent_liquids");
	enable_minimap = g_settings->getBool("enable_minimap");

	int min_size = g_settings->getU16("texture_min_size");
	if (min_size < 192)
		min_size = 192;
	if (min_size > 16384)
		min_size = 16384;
	texture_min_size = min_size;

	const std::string leaves = g_settings->get("leaves_style");
	if (leaves == "fancy")
		leaves_style = LEAVES_FANCY;
	else if (leaves == "simple")
		leaves_style = LEAVES_SIMPLE;
	else
		leaves_style = LEAVES_OPAQUE;

	const std::string world_aligned = g_settings->get("world_aligned_mode");
	if (world_aligned == "enable")
		world_aligned_mode = WORLDALIGN_ENABLE;
	else if (world_aligned == "force_solid")
		world_aligned_mode = WORLDALIGN_FORCE;
	else if (world_aligned == "force_nodebox")
		world_aligned_mode = WORLDALIGN_FORCE_NODEBOX;
	else
		world_aligned_mode = WORLDALIGN_DISABLE;

	const std::string autoscale = g_settings->get("autoscale_mode");
	if (autoscale == "enable")
		autoscale_mode = AUTOSCALE_ENABLE;
	else if (autoscale == "force")
		autoscale_mode = AUTOSCALE_FORCE;
	else
		autoscale_mode = AUTOSCALE_DISABLE;
}

/*
	ContentFeatures
*/

ContentFeatures::ContentFeatures()
{
	groups["dig_immediate"] = 2;
}

ContentFeatures::~ContentFeatures() = default;
ContentFeatures::ContentFeatures(ContentFeatures &&other) = default;
ContentFeatures &ContentFeatures::operator=(ContentFeatures &&other) = default;

void ContentFeatures::serialize(std::ostream &os, u16 protocol_version) const
{
	writeU8(os, CONTENTFEATURES_VERSION);

	// general
	os << serializeString16(name);
	if (groups.size() > UINT16_MAX)
		throw SerializationError("ContentFeatures: more than 65535 groups");
	writeU16(os, (u16)groups.size());
	for (const auto &[group, rating] : groups) {
		os << serializeString16(group);
		s64 value = rating;
		// Peers before protocol 41 have no negative bounciness.
		if (protocol_version < 41 && group == "bouncy" && value < 0)
			value = -value;
		writeS16(os, (s16)value);
	}
	writeU8(os, paramtype);
	writeU8(os, paramtype2);

	// visual
	writeU8(os, drawtype);
	os << serializeString16(mesh);
	writeF32(os, visual_scale);
	writeU8(os, 6);
	for (const TileDef &td : tiledef)
		td.serialize(os, protocol_version);
	for (const TileDef &td : tiledef_overlay)
		td.serialize(os, protocol_version);
	writeU8(os, CF_SPECIAL_COUNT);
	for (const TileDef &td : tiledef_special)
		td.serialize(os, protocol_version);
	writeU8(os, alpha == ALPHAMODE_OPAQUE ? 255 : 0);
	writeU8(os, color.getRed());
	writeU8(os, color.getGreen());
	writeU8(os, color.getBlue());
	os << serializeString16(palette_name);
	writeU8(os, waving);
	writeU8(os, connect_sides);
	if (connects_to_ids.size() > UINT16_MAX)
		throw SerializationError("ContentFeatures: more than 65535 connected ids");
	writeU16(os, (u16)connects_to_ids.size());
	for (content_t id : connects_to_ids)
		writeU16(os, id);
	writeARGB8(os, post_effect_color);
	writeU8(os, leveled);

	// lighting
	writeU8(os, light_propagates);
	writeU8(os, sunlight_propagates);
	writeU8(os, light_source);

	// map generation
	writeU8(os, is_ground_content);

	// interaction
	writeU8(os, walkable);
	writeU8(os, pointable);
	writeU8(os, diggable);
	writeU8(os, climbable);
	writeU8(os, buildable_to);
	writeU8(os, rightclickable);
	writeU32(os, damage_per_second);

	// liquid
	LiquidType liquid_type_sent = liquidtype;
	if (protocol_version < 40) {
		// Older peers take the liquid type from the draw type.
		if (drawtype == NDT_LIQUID)
			liquid_type_sent = LIQUID_SOURCE;
		else if (drawtype == NDT_FLOWINGLIQUID)
			liquid_type_sent = LIQUID_FLOWING;
	}
	writeU8(os, liquid_type_sent);
	os << serializeString16(liquid_alternative_flowing);
	os << serializeString16(liquid_alternative_source);
	writeU8(os, liquid_viscosity);
	writeU8(os, liquid_renewable);
	writeU8(os, liquid_range);
	writeU8(os, drowning);
	writeU8(os, floodable);

	// node boxes
	node_box.serialize(os, protocol_version);
	selection_box.serialize(os, protocol_version);
	collision_box.serialize(os, protocol_version);

	// sounds
	sound_footstep.serializeSimple(os, protocol_version);
	sound_dig.serializeSimple(os, protocol_version);
	sound_dug.serializeSimple(os, protocol_version);

	// legacy
	writeU8(os, legacy_facedir_simple);
	writeU8(os, legacy_wallmounted);

	os << serializeString16(node_dig_prediction);
	writeU8(os, leveled_max);
	writeU8(os, alpha);
	writeU8(os, move_resistance);
	writeU8(os, liquid_move_physics);
	writeU8(os, post_effect_color_shaded);
}

// The legacy alpha byte meant different things to different draw types.
static AlphaMode alpha_from_legacy(u8 legacy_alpha, NodeDrawType drawtype)
{
	const bool opaque = legacy_alpha == 255;
	switch (drawtype) {
	case NDT_LIQUID:
	case NDT_FLOWINGLIQUID:
		return opaque ? ALPHAMODE_OPAQUE : ALPHAMODE_BLEND;
	case NDT_NORMAL:
		return opaque ? ALPHAMODE_OPAQUE : ALPHAMODE_CLIP;
	default:
		return opaque ? ALPHAMODE_CLIP : ALPHAMODE_BLEND;
	}
}

void ContentFeatures::deSerialize(std::istream &is, u16 protocol_version)
{
	if (readU8(is) < CONTENTFEATURES_VERSION)
		throw SerializationError("unsupported ContentFeatures version");

	// general
	name = deSerializeString16(is);
	groups.clear();
	const u16 group_count = readU16(is);
	for (u16 i = 0; i < group_count; i++) {
		std::string group = deSerializeString16(is);
		groups[std::move(group)] = readS16(is);
	}
	const u8 pt = readU8(is);
	paramtype = pt < ContentParamType_END ? (ContentParamType)pt : CPT_NONE;
	const u8 pt2 = readU8(is);
	paramtype2 = pt2 < ContentParamType2_END ? (ContentParamType2)pt2 : CPT2_NONE;

	// visual
	const u8 dt = readU8(is);
	drawtype = dt < NodeDrawType_END ? (NodeDrawType)dt : NDT_NORMAL;
	mesh = deSerializeString16(is);
	visual_scale = readF32(is);
	if (readU8(is) != 6)
		throw SerializationError("unsupported tile count");
	for (TileDef &td : tiledef)
		td.deSerialize(is, protocol_version);
	for (TileDef &td : tiledef_overlay)
		td.deSerialize(is, protocol_version);
	if (readU8(is) != CF_SPECIAL_COUNT)
		throw SerializationError("unsupported CF_SPECIAL_COUNT");
	for (TileDef &td : tiledef_special)
		td.deSerialize(is, protocol_version);
	alpha = alpha_from_legacy(readU8(is), drawtype);
	color.setRed(readU8(is));
	color.setGreen(readU8(is));
	color.setBlue(readU8(is));
	palette_name = deSerializeString16(is);
	waving = readU8(is);
	connect_sides = readU8(is);
	connects_to_ids.clear();
	const u16 connects_count = readU16(is);
	for (u16 i = 0; i < connects_count; i++)
		connects_to_ids.push_back(readU16(is));
	post_effect_color = readARGB8(is);
	leveled = readU8(is);

	// lighting
	light_propagates = readBool(is);
	sunlight_propagates = readBool(is);
	light_source = std::min<u8>(readU8(is), 14);

	// map generation
	is_ground_content = readBool(is);

	// interaction
	walkable = readBool(is);
	const u8 p = readU8(is);
	pointable = p <= POINTABLE_BLOCKING ? (PointabilityType)p : POINTABLE;
	diggable = readBool(is);
	climbable = readBool(is);
	buildable_to = readBool(is);
	rightclickable = readBool(is);
	damage_per_second = readU32(is);

	// liquid; the last two derived values stand unless the tail says else
	const u8 lt = readU8(is);
	liquidtype = lt < LiquidType_END ? (LiquidType)lt : LIQUID_NONE;
	liquid_move_physics = liquidtype != LIQUID_NONE;
	liquid_alternative_flowing = deSerializeString16(is);
	liquid_alternative_source = deSerializeString16(is);
	liquid_viscosity = readU8(is);
	move_resistance = liquid_viscosity;
	liquid_renewable = readBool(is);
	liquid_range = readU8(is);
	drowning = readU8(is);
	floodable = readBool(is);

	// node boxes
	node_box.deSerialize(is);
	selection_box.deSerialize(is);
	collision_box.deSerialize(is);

	// sounds
	sound_footstep.deSerializeSimple(is, protocol_version);
	sound_dig.deSerializeSimple(is, protocol_version);
	sound_dug.deSerializeSimple(is, protocol_version);

	// legacy
	legacy_facedir_simple = readBool(is);
	legacy_wallmounted = readBool(is);

	node_dig_prediction = deSerializeString16(is);

	// The tail added by later versions; older peers end before it.
	if (!stream_has_more(is))
		return;
	leveled_max = readU8(is);

	if (!stream_has_more(is))
		return;
	const u8 a = readU8(is);
	alpha = a < ALPHAMODE_OPAQUE ? (AlphaMode)a : ALPHAMODE_OPAQUE;

	if (!stream_has_more(is))
		return;
	move_resistance = readU8(is);
	liquid_move_physics = readBool(is);

	if (!stream_has_more(is))
		return;
	post_effect_color_shaded = readBool(is);
}
