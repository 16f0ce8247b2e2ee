// The methods table of the scripts' object handles: the 133 names the
// handles answer to, in five groups that come from separate files, each
// group registered whole, nothing beside them, and every entry callable on
// a handle that refers to nothing.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "script/lua/object_ref.h"
#include "tests/server/lua/object_ref_fixture.h"

using namespace vxtest;

namespace
{

struct NameGroup
{
	const char *what;
	std::vector<std::string> names;
	// Built on this branch: must be there. The others join as their
	// files are merged, and then must be there whole.
	bool required;
};

const NameGroup GROUPS[] = {
	{"object methods",
			{"remove", "is_valid", "get_guid", "get_pos", "getpos", "set_pos", "setpos",
				"add_pos", "move_to", "moveto", "punch", "right_click", "set_hp", "get_hp",
				"get_inventory", "get_wield_list", "get_wield_index", "get_wielded_item",
				"set_wielded_item", "set_armor_groups", "get_armor_groups", "set_properties",
				"get_properties", "set_nametag_attributes", "get_nametag_attributes",
				"set_velocity", "setvelocity", "add_velocity", "add_player_velocity",
				"get_velocity", "getvelocity", "get_player_velocity", "set_acceleration",
				"setacceleration", "get_acceleration", "getacceleration", "set_yaw", "setyaw",
				"get_yaw", "getyaw", "set_rotation", "get_rotation", "set_texture_mod",
				"settexturemod", "get_texture_mod", "set_sprite", "setsprite",
				"get_entity_name", "get_luaentity", "is_player"},
			true},
	{"animation, bones, attachments and observers",
			{"set_animation", "get_animation", "set_animation_frame_speed", "play_animation",
				"update_animation", "stop_animation", "get_animations", "set_bone_position",
				"get_bone_position", "set_bone_override", "get_bone_override",
				"get_bone_overrides", "set_attach", "get_attach", "get_children", "set_detach",
				"set_observers", "get_observers", "get_effective_observers"},
			false},
	{"player methods",
			{"get_player_name", "get_look_dir", "get_look_pitch", "get_look_yaw",
				"get_look_vertical", "get_look_horizontal", "set_look_horizontal",
				"set_look_vertical", "set_look_yaw", "set_look_pitch", "get_fov", "set_fov",
				"get_breath", "set_breath", "get_attribute", "set_attribute", "get_meta",
				"set_inventory_formspec", "get_inventory_formspec", "set_formspec_prepend",
				"get_formspec_prepend", "get_player_control", "get_player_control_bits",
				"set_local_animation", "get_local_animation", "set_eye_offset",
				"get_eye_offset", "send_mapblock", "respawn", "set_flags", "get_flags",
				"set_camera", "get_camera"},
			false},
	{"physics override and HUD",
			{"set_physics_override", "get_physics_override", "hud_add", "hud_remove",
				"hud_change", "hud_get", "hud_get_all", "hud_set_flags", "hud_get_flags",
				"hud_set_hotbar_itemcount", "hud_get_hotbar_itemcount", "hud_set_hotbar_image",
				"hud_get_hotbar_image", "hud_set_hotbar_selected_image",
				"hud_get_hotbar_selected_image"},
			false},
	{"sky, lighting and minimap modes",
			{"set_sky", "get_sky", "get_sky_color", "set_sun", "get_sun", "set_moon",
				"get_moon", "set_stars", "get_stars", "set_clouds", "get_clouds",
				"override_day_night_ratio", "get_day_night_ratio", "set_minimap_modes",
				"set_lighting", "get_lighting"},
			true},
};

TEST(ObjectRefNames, TheMethodsTable)
{
	size_t total = 0;
	std::set<std::string> all;
	for (const NameGroup &g : GROUPS) {
		total += g.names.size();
		all.insert(g.names.begin(), g.names.end());
	}
	ASSERT_EQ(total, 133u);
	ASSERT_EQ(all.size(), 133u) << "a name in two groups";

	ObjectRefServer s;
	s.start();
	s.pushAs("orphan", [](lua_State *L) { ObjectRef::create(L, nullptr); });
	// The names in the table, each with whether a call on a handle that
	// refers to nothing came back (with values or a Lua error) and whether
	// the entry is a function.
	s.run("names = {} for name, f in pairs(getmetatable(orphan)) do"
		  " pcall(f, orphan) names[#names + 1] = name .. ' ' .. type(f) end"
		  " table.sort(names)");
	const std::string listed = s.eval("table.concat(names, '\\n')");
	std::set<std::string> registered;
	std::istringstream is(listed);
	for (std::string line; std::getline(is, line);) {
		const size_t space = line.find(' ');
		EXPECT_EQ(line.substr(space + 1), "function") << line;
		registered.insert(line.substr(0, space));
	}

	for (const std::string &name : registered)
		EXPECT_TRUE(all.count(name)) << "not an object method: " << name;
	for (const NameGroup &g : GROUPS) {
		size_t present = 0;
		for (const std::string &name : g.names)
			present += registered.count(name);
		if (g.required || present != 0) {
			EXPECT_EQ(present, g.names.size()) << g.what;
			for (const std::string &name : g.names)
				EXPECT_TRUE(registered.count(name)) << g.what << ": " << name;
		}
	}
}

} // namespace
