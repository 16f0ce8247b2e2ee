#include "world/objects/object_properties.h"

#include <sstream>

#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/text/string.h"

const EnumString es_ObjectVisual[] = {
	{OBJECTVISUAL_UNKNOWN, "unknown"},
	{OBJECTVISUAL_SPRITE, "sprite"},
	{OBJECTVISUAL_UPRIGHT_SPRITE, "upright_sprite"},
	{OBJECTVISUAL_CUBE, "cube"},
	{OBJECTVISUAL_MESH, "mesh"},
	{OBJECTVISUAL_ITEM, "item"},
	{OBJECTVISUAL_WIELDITEM, "wielditem"},
	{OBJECTVISUAL_NODE, "node"},
	{0, nullptr},
};

const EnumString es_StepUpMode[] = {
	{STEPUP_LEGACY, "legacy"},
	{STEPUP_FLOATY, "floaty"},
	{STEPUP_RIGID, "rigid"},
	{0, nullptr},
};

namespace
{

constexpr u8 OBJECT_PROPERTIES_VERSION = 4;
constexpr size_t STRING16_MAX = 65535;
constexpr size_t LIST_MAX = 65535;

// Stands for an absent name tag background; a present transparent colour is
// sent as all zeroes so that it cannot be mistaken for this.
constexpr u32 NAMETAG_BGCOLOR_ABSENT = 0x00010101;
constexpr u32 NAMETAG_FONTSIZE_ABSENT = 0xFFFFFFFF;

void write_box(std::ostream &os, const aabb3f &box)
{
	writeV3F32(os, box.MinEdge);
	writeV3F32(os, box.MaxEdge);
}

aabb3f read_box(std::istream &is)
{
	aabb3f box;
	box.MinEdge = readV3F32(is);
	box.MaxEdge = readV3F32(is);
	return box;
}

// Empties a text too long for its u16 length prefix.
bool clear_if_too_long(std::string &text, const std::string &what)
{
	if (text.size() <= STRING16_MAX)
		return false;
	warningstream << "ObjectProperties::validate(): " << what
			<< " has excessive length, clearing it." << std::endl;
	text.clear();
	return true;
}

} // namespace

bool ObjectProperties::operator==(const ObjectProperties &o) const
{
	return textures == o.textures && colors == o.colors &&
			collisionbox == o.collisionbox && selectionbox == o.selectionbox &&
			visual == o.visual && mesh == o.mesh &&
			damage_texture_modifier == o.damage_texture_modifier &&
			nametag == o.nametag && infotext == o.infotext &&
			wield_item == o.wield_item && visual_size == o.visual_size &&
			nametag_color == o.nametag_color && nametag_bgcolor == o.nametag_bgcolor &&
			spritediv == o.spritediv &&
			initial_sprite_basepos == o.initial_sprite_basepos &&
			stepheight == o.stepheight && automatic_rotate == o.automatic_rotate &&
			automatic_face_movement_dir_offset == o.automatic_face_movement_dir_offset &&
			automatic_face_movement_max_rotation_per_sec ==
					o.automatic_face_movement_max_rotation_per_sec &&
			eye_height == o.eye_height && zoom_fov == o.zoom_fov &&
			nametag_fontsize == o.nametag_fontsize && node == o.node &&
			hp_max == o.hp_max && breath_max == o.breath_max && glow == o.glow &&
			pointable == o.pointable && physical == o.physical &&
			collide_with_objects == o.collide_with_objects &&
			rotate_selectionbox == o.rotate_selectionbox &&
			is_visible == o.is_visible &&
			makes_footstep_sound == o.makes_footstep_sound &&
			automatic_face_movement_dir == o.automatic_face_movement_dir &&
			backface_culling == o.backface_culling && static_save == o.static_save &&
			use_texture_alpha == o.use_texture_alpha && shaded == o.shaded &&
			show_on_minimap == o.show_on_minimap &&
			nametag_scale_z == o.nametag_scale_z && step_up_mode == o.step_up_mode;
}

bool ObjectProperties::validate()
{
	bool cleared = false;
	for (size_t i = 0; i < textures.size(); i++)
		cleared |= clear_if_too_long(textures[i], "texture " + std::to_string(i + 1));
	cleared |= clear_if_too_long(nametag, "nametag");
	cleared |= clear_if_too_long(infotext, "infotext");
	cleared |= clear_if_too_long(wield_item, "wield_item");
	return !cleared;
}

void ObjectProperties::serialize(std::ostream &os) const
{
	// The counts are u16: a longer list would be sent cut short with all
	// its entries behind, and the reader would take them for later fields.
	if (textures.size() > LIST_MAX)
		throw SerializationError("ObjectProperties: too many textures to send");
	if (colors.size() > LIST_MAX)
		throw SerializationError("ObjectProperties: too many colors to send");

	writeU8(os, OBJECT_PROPERTIES_VERSION);
	writeU16(os, hp_max);
	writeU8(os, physical);
	writeF32(os, 0.0f); // reserved
	write_box(os, collisionbox);
	write_box(os, selectionbox);
	writeU8(os, pointable);
	os << serializeString16(enum_to_string(es_ObjectVisual, visual));
	writeV3F32(os, visual_size);
	writeU16(os, (u16)textures.size());
	for (const std::string &texture : textures)
		os << serializeString16(texture);
	writeV2S16(os, spritediv);
	writeV2S16(os, initial_sprite_basepos);
	writeU8(os, is_visible);
	writeU8(os, makes_footstep_sound);
	writeF32(os, automatic_rotate);
	os << serializeString16(mesh);
	writeU16(os, (u16)colors.size());
	for (video::SColor color : colors)
		writeARGB8(os, color);
	writeU8(os, collide_with_objects);
	writeF32(os, stepheight);
	writeU8(os, automatic_face_movement_dir);
	writeF32(os, automatic_face_movement_dir_offset);
	writeU8(os, backface_culling);
	os << serializeString16(nametag);
	writeARGB8(os, nametag_color);
	writeF32(os, automatic_face_movement_max_rotation_per_sec);
	os << serializeString16(infotext);
	os << serializeString16(wield_item);
	writeS8(os, glow);
	writeU16(os, breath_max);
	writeF32(os, eye_height);
	writeF32(os, zoom_fov);
	writeU8(os, use_texture_alpha);
	os << serializeString16(damage_texture_modifier);
	writeU8(os, shaded);
	writeU8(os, show_on_minimap);

	if (!nametag_bgcolor)
		writeU32(os, NAMETAG_BGCOLOR_ABSENT);
	else if (nametag_bgcolor->getAlpha() == 0)
		writeU32(os, 0);
	else
		writeARGB8(os, *nametag_bgcolor);

	writeU8(os, rotate_selectionbox);
	writeU16(os, node.getContent());
	writeU8(os, node.getParam1());
	writeU8(os, node.getParam2());
	writeU32(os, nametag_fontsize.value_or(NAMETAG_FONTSIZE_ABSENT));
	writeU8(os, nametag_scale_z);
	writeU8(os, step_up_mode);
}

void ObjectProperties::deSerialize(std::istream &is)
{
	if (readU8(is) != OBJECT_PROPERTIES_VERSION)
		throw SerializationError("unsupported ObjectProperties version");

	hp_max = readU16(is);
	physical = readBool(is);
	readF32(is); // reserved
	collisionbox = read_box(is);
	selectionbox = read_box(is);
	const u8 pointable_byte = readU8(is);
	pointable = pointable_byte > POINTABLE_BLOCKING ? POINTABLE
							: (PointabilityType)pointable_byte;

	const std::string visual_name = deSerializeString16(is);
	int visual_value;
	if (string_to_enum(es_ObjectVisual, visual_value, visual_name)) {
		visual = (ObjectVisual)visual_value;
	} else {
		infostream << "ObjectProperties::deSerialize(): visual \"" << visual_name
				<< "\" not supported" << std::endl;
		visual = OBJECTVISUAL_UNKNOWN;
	}

	visual_size = readV3F32(is);
	textures.clear();
	const u16 texture_count = readU16(is);
	for (u16 i = 0; i < texture_count; i++)
		textures.push_back(deSerializeString16(is));
	spritediv = readV2S16(is);
	initial_sprite_basepos = readV2S16(is);
	is_visible = readBool(is);
	makes_footstep_sound = readBool(is);
	automatic_rotate = readF32(is);
	mesh = deSerializeString16(is);
	colors.clear();
	const u16 color_count = readU16(is);
	for (u16 i = 0; i < color_count; i++)
		colors.push_back(readARGB8(is));
	collide_with_objects = readBool(is);
	stepheight = readF32(is);
	automatic_face_movement_dir = readBool(is);
	automatic_face_movement_dir_offset = readF32(is);
	backface_culling = readBool(is);
	nametag = deSerializeString16(is);
	nametag_color = readARGB8(is);
	automatic_face_movement_max_rotation_per_sec = readF32(is);
	infotext = deSerializeString16(is);
	wield_item = deSerializeString16(is);
	glow = readS8(is);
	breath_max = readU16(is);
	eye_height = readF32(is);
	zoom_fov = readF32(is);
	use_texture_alpha = readBool(is);

	// Fields added later, each group read only when the sender wrote it.
	if (!stream_has_more(is))
		return;
	damage_texture_modifier = deSerializeString16(is);
	shaded = readBool(is);

	if (!stream_has_more(is))
		return;
	show_on_minimap = readBool(is);
	const u32 bgcolor = readU32(is);
	if (bgcolor == NAMETAG_BGCOLOR_ABSENT)
		nametag_bgcolor.reset();
	else
		nametag_bgcolor = video::SColor(bgcolor);

	if (!stream_has_more(is))
		return;
	rotate_selectionbox = readBool(is);

	if (!stream_has_more(is))
		return;
	const u16 content = readU16(is);
	const u8 param1 = readU8(is);
	const u8 param2 = readU8(is);
	node = MapNode(content, param1, param2);

	if (!stream_has_more(is))
		return;
	const u32 fontsize = readU32(is);
	if (fontsize == NAMETAG_FONTSIZE_ABSENT)
		nametag_fontsize.reset();
	else
		nametag_fontsize = fontsize;
	nametag_scale_z = readBool(is);

	if (!stream_has_more(is))
		return;
	// Kept as sent: a mode the reader does not know never steps up.
	step_up_mode = (StepUpMode)readU8(is);
}
