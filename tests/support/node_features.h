// Node definition records for tests of the record and of the node
// definition list.
#pragma once

#include <memory>

#include "world/nodes/nodedef.h"

namespace vxtest
{

// A record with a value other than the default in every sent field.
inline ContentFeatures busy_features()
{
	ContentFeatures f;
	f.name = "mymod:water";
	f.groups = {{"negative", -7}};
	f.paramtype = CPT_LIGHT;
	f.paramtype2 = CPT2_FLOWINGLIQUID;
	f.drawtype = NDT_LIQUID;
	f.mesh = "water.obj";
	f.visual_scale = 0.5f;
	f.tiledef[0].name = "top.png";
	f.tiledef[5].has_color = true;
	f.tiledef[5].color = video::SColor(0xFF102030);
	f.tiledef_overlay[2].name = "[png:abc";
	f.tiledef_special[1].animation.type = TAT_SHEET_2D;
	f.tiledef_special[1].animation.sheet_2d.frames_w = 2;
	f.tiledef_special[1].animation.sheet_2d.frames_h = 3;
	f.tiledef_special[1].animation.sheet_2d.frame_length = 0.5f;
	f.alpha = ALPHAMODE_BLEND;
	f.color = video::SColor(0xFF405060);
	f.palette_name = "palette.png";
	f.waving = 3;
	f.connect_sides = CONNECT_SIDE_TOP | CONNECT_SIDE_LEFT;
	f.connects_to_ids = {3, 9, 400};
	f.post_effect_color = video::SColor(0x80102030);
	f.post_effect_color_shaded = true;
	f.leveled = 7;
	f.leveled_max = 64;
	f.light_propagates = true;
	f.sunlight_propagates = true;
	f.light_source = 11;
	f.is_ground_content = true;
	f.walkable = false;
	f.pointable = POINTABLE_BLOCKING;
	f.diggable = false;
	f.climbable = true;
	f.buildable_to = true;
	f.rightclickable = false;
	f.damage_per_second = 70000;
	f.node_dig_prediction = "";
	f.move_resistance = 9;
	f.liquidtype = LIQUID_SOURCE;
	f.liquid_move_physics = false;
	f.liquid_alternative_flowing = "mymod:water_flowing";
	f.liquid_alternative_source = "mymod:water";
	f.liquid_viscosity = 4;
	f.liquid_renewable = false;
	f.liquid_range = 3;
	f.drowning = 2;
	f.floodable = true;
	f.node_box.type = NODEBOX_FIXED;
	f.node_box.fixed = {NodeBoxBox(-5, -5, -5, 5, 0, 5)};
	f.selection_box.type = NODEBOX_WALLMOUNTED;
	f.collision_box.type = NODEBOX_CONNECTED;
	f.collision_box.connected = std::make_shared<NodeBoxConnected>();
	f.collision_box.connected->disconnected_sides = {NodeBoxBox(1, 2, 3, 4, 5, 6)};
	f.sound_footstep = SoundSpec("step", 0.3f);
	f.sound_dig = SoundSpec("dig", 1.0f, false, 0.0f, 2.0f);
	f.sound_dug = SoundSpec("dug");
	f.legacy_facedir_simple = true;
	f.legacy_wallmounted = true;
	return f;
}

} // namespace vxtest
