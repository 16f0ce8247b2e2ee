// The visible and physical properties of an active object (a player or a
// scripted entity): health and breath limits, collision and selection
// boxes, pointability, how it is drawn, its name tag and info text, its
// automatic rotation, step height and eye height. The server keeps one set
// per object, scripts read and write it, and clients receive it in the
// object command that sets properties (serialised form version 4).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "base/system/types.h"
#include "engine/video/SColor.h"
#include "world/common/pointedthing.h"
#include "world/nodes/mapnode.h"

struct EnumString;

enum ObjectVisual : u8
{
	OBJECTVISUAL_UNKNOWN,
	OBJECTVISUAL_SPRITE,
	OBJECTVISUAL_UPRIGHT_SPRITE,
	OBJECTVISUAL_CUBE,
	OBJECTVISUAL_MESH,
	OBJECTVISUAL_ITEM,
	OBJECTVISUAL_WIELDITEM,
	OBJECTVISUAL_NODE,
};
// The text names, which are also the wire form.
extern const EnumString es_ObjectVisual[];

// How a moving object climbs low ledges.
enum StepUpMode : u8
{
	STEPUP_LEGACY = 0, // always
	STEPUP_FLOATY = 1, // unless rising
	STEPUP_RIGID = 2, // only without vertical speed
};
extern const EnumString es_StepUpMode[];

struct ObjectProperties
{
	// The farthest a collision box corner may lie from its object, in nodes
	// on each axis. Movement treats a box reaching farther as if cut there:
	// the nodes a step looks at grow with the cube of the box.
	static constexpr f32 COLLISION_BOX_LIMIT = 32.0f;

	std::vector<std::string> textures{"no_texture.png"};
	std::vector<video::SColor> colors;
	// In nodes, relative to the object's position.
	aabb3f collisionbox{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
	aabb3f selectionbox{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
	ObjectVisual visual = OBJECTVISUAL_SPRITE;
	std::string mesh;
	std::string damage_texture_modifier = "^[brighten";
	std::string nametag;
	std::string infotext;
	// Item string shown by the item visuals.
	std::string wield_item;
	v3f visual_size{1.0f, 1.0f, 1.0f};
	video::SColor nametag_color{0xFFFFFFFF};
	std::optional<video::SColor> nametag_bgcolor;
	v2s16 spritediv{1, 1};
	v2s16 initial_sprite_basepos{0, 0};
	// World units (10 to a node).
	f32 stepheight = 0.0f;
	f32 automatic_rotate = 0.0f;
	f32 automatic_face_movement_dir_offset = 0.0f;
	f32 automatic_face_movement_max_rotation_per_sec = -1.0f;
	// Nodes.
	f32 eye_height = 1.625f;
	f32 zoom_fov = 0.0f;
	std::optional<u32> nametag_fontsize;
	MapNode node{CONTENT_IGNORE};
	u16 hp_max = 1;
	u16 breath_max = 0;
	s8 glow = 0;
	PointabilityType pointable = POINTABLE;
	bool physical = false;
	bool collide_with_objects = true;
	bool rotate_selectionbox = false;
	bool is_visible = true;
	bool makes_footstep_sound = false;
	bool automatic_face_movement_dir = false;
	bool backface_culling = true;
	// Server only: the object is stored with its block. Never sent.
	bool static_save = true;
	bool use_texture_alpha = false;
	bool shaded = true;
	bool show_on_minimap = false;
	bool nametag_scale_z = false;
	StepUpMode step_up_mode = STEPUP_LEGACY;

	// Every field, static_save included; floats by value.
	bool operator==(const ObjectProperties &other) const;
	bool operator!=(const ObjectProperties &other) const { return !(*this == other); }

	// Empties each texture and text that is too long to be sent, with a
	// warning line for each; false when anything was emptied.
	bool validate();

	void serialize(std::ostream &os) const;
	// Overwrites the fields it reads; fields of a shorter, older form keep
	// their values.
	void deSerialize(std::istream &is);
};
