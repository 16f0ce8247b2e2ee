#include "server/lua/object_ref_sky.h"

#include <algorithm>
#include <cmath>

#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "script/convert/converter_support.h"
#include "script/convert/field_getters.h"
#include "script/convert/value_converters.h"
#include "script/convert/value_readers.h"
#include "script/lua/lua_headers.h"
#include "script/lua/object_ref.h"
#include "script/lua/script_errors.h"
#include "server/core/server.h"
#include "world/objects/hud.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

// LuaHelper's readers are for the API classes; this file's free functions
// reach the float one through a class of their own.
struct LuaHelperAccess : ObjectRefSkyMethods
{
	static float readFloat(lua_State *L, int index) { return readParam<float>(L, index); }
};

using converter_support::absolute_index;

// The largest string, and the largest list, a message's 16-bit length
// field can announce.
constexpr size_t WIRE_LIMIT16 = 0xFFFF;

// The player record behind the handle of argument 1: a deleted handle
// raises, anything but a live player with a record gives null.
RemotePlayer *player_of(lua_State *L)
{
	ServerActiveObject *object = ObjectRef::getobject(ObjectRef::checkObject(L, 1));
	if (!object || object->getType() != ACTIVEOBJECT_TYPE_PLAYER)
		return nullptr;
	auto *sao = dynamic_cast<PlayerSAO *>(object);
	return sao ? sao->getPlayer() : nullptr;
}

// Refuses, before anything is stored, a value its message could not carry.
void check_wire_string(const char *method, const char *what, const std::string &value)
{
	if (value.size() > WIRE_LIMIT16)
		throw LuaError(std::string(method) + ": " + what + " is too long (" +
				std::to_string(value.size()) + " bytes, at most 65535)");
}

void check_wire_count(const char *method, const char *what, size_t count)
{
	if (count > WIRE_LIMIT16)
		throw LuaError(std::string(method) + ": too many " + what + " (" +
				std::to_string(count) + ", at most 65535)");
}

// The string at the index the way an argument is checked: numbers become
// text, every other type is the Lua argument error.
std::string checked_string(lua_State *L, int index)
{
	size_t len = 0;
	const char *s = luaL_checklstring(L, absolute_index(L, index), &len);
	return std::string(s, len);
}

// Entries 1, 2, ... of the table at the index up to the first nil, each a
// checked string.
void read_string_list(lua_State *L, int index, std::vector<std::string> &out)
{
	index = absolute_index(L, index);
	for (int i = 1;; i++) {
		lua_rawgeti(L, index, i);
		if (lua_isnil(L, -1)) {
			lua_pop(L, 1);
			return;
		}
		out.push_back(checked_string(L, -1));
		lua_pop(L, 1);
	}
}

// A checked string from the field when it is present.
void string_field(lua_State *L, int table, const char *name, std::string &value)
{
	lua_getfield(L, table, name);
	if (!lua_isnil(L, -1))
		value = checked_string(L, -1);
	lua_pop(L, 1);
}

// read_color of the field when it is present.
void color_field(lua_State *L, int table, const char *name, video::SColor &color)
{
	lua_getfield(L, table, name);
	if (!lua_isnil(L, -1))
		read_color(L, -1, &color);
	lua_pop(L, 1);
}

void set_color_field(lua_State *L, int table, const char *name, video::SColor color)
{
	push_ARGB8(L, color);
	lua_setfield(L, table, name);
}

// True when argument 2 is missing or nil: the setters then restore the
// defaults.
bool no_parameters(lua_State *L)
{
	return lua_isnoneornil(L, 2);
}

void check_sky_strings(const SkyboxParams &sky)
{
	check_wire_string("set_sky", "type", sky.type);
	check_wire_string("set_sky", "fog_tint_type", sky.fog_tint_type);
	check_wire_count("set_sky", "textures", sky.textures.size());
	for (const std::string &t : sky.textures)
		check_wire_string("set_sky", "texture", t);
}

void check_sun_strings(const char *method, const SunParams &sun)
{
	check_wire_string(method, "texture", sun.texture);
	check_wire_string(method, "tonemap", sun.tonemap);
	check_wire_string(method, "sunrise", sun.sunrise);
}

void check_moon_strings(const char *method, const MoonParams &moon)
{
	check_wire_string(method, "texture", moon.texture);
	check_wire_string(method, "tonemap", moon.tonemap);
}

// The table form of set_sky, over the player's current sky.
void read_sky_table(lua_State *L, SkyboxParams &sky)
{
	color_field(L, 2, "base_color", sky.bgcolor);

	lua_getfield(L, 2, "body_orbit_tilt");
	if (!lua_isnil(L, -1)) {
		const float tilt = LuaHelperAccess::readFloat(L, lua_gettop(L));
		sky.body_orbit_tilt = std::clamp(tilt, -60.0f, 60.0f);
	}
	lua_pop(L, 1);

	string_field(L, 2, "type", sky.type);

	sky.textures.clear();
	lua_getfield(L, 2, "textures");
	if (lua_istable(L, -1) && sky.type == "skybox")
		read_string_list(L, -1, sky.textures);
	lua_pop(L, 1);
	if (!sky.textures.empty() && sky.textures.size() != 6)
		throw LuaError("Skybox expects 6 textures!");

	getboolfield(L, 2, "clouds", sky.clouds);

	lua_getfield(L, 2, "sky_color");
	if (lua_istable(L, -1)) {
		const int t = lua_gettop(L);
		SkyColor &c = sky.sky_color;
		color_field(L, t, "day_sky", c.day_sky);
		color_field(L, t, "day_horizon", c.day_horizon);
		color_field(L, t, "dawn_sky", c.dawn_sky);
		color_field(L, t, "dawn_horizon", c.dawn_horizon);
		color_field(L, t, "night_sky", c.night_sky);
		color_field(L, t, "night_horizon", c.night_horizon);
		color_field(L, t, "indoors", c.indoors);
		// A sky_color table that names no tint means white tints.
		sky.fog_sun_tint = video::SColor(0xFFFFFFFF);
		sky.fog_moon_tint = video::SColor(0xFFFFFFFF);
		color_field(L, t, "fog_sun_tint", sky.fog_sun_tint);
		color_field(L, t, "fog_moon_tint", sky.fog_moon_tint);
		string_field(L, t, "fog_tint_type", sky.fog_tint_type);
	}
	lua_pop(L, 1);

	lua_getfield(L, 2, "fog");
	if (lua_istable(L, -1)) {
		const int t = lua_gettop(L);
		getintfield(L, t, "fog_distance", sky.fog_distance);
		getfloatfield(L, t, "fog_start", sky.fog_start);
		color_field(L, t, "fog_color", sky.fog_color);
	}
	lua_pop(L, 1);

	getboolfield(L, 2, "auto_dim_skybox", sky.auto_dim_skybox);
}

// The sky colours the client uses: the seven of a "regular" sky, and the
// fog tints of every sky.
void push_sky_color(lua_State *L, const SkyboxParams &sky)
{
	lua_newtable(L);
	const int t = lua_gettop(L);
	if (sky.type == "regular") {
		const SkyColor &c = sky.sky_color;
		set_color_field(L, t, "day_sky", c.day_sky);
		set_color_field(L, t, "day_horizon", c.day_horizon);
		set_color_field(L, t, "dawn_sky", c.dawn_sky);
		set_color_field(L, t, "dawn_horizon", c.dawn_horizon);
		set_color_field(L, t, "night_sky", c.night_sky);
		set_color_field(L, t, "night_horizon", c.night_horizon);
		set_color_field(L, t, "indoors", c.indoors);
	}
	set_color_field(L, t, "fog_sun_tint", sky.fog_sun_tint);
	set_color_field(L, t, "fog_moon_tint", sky.fog_moon_tint);
	setstringfield(L, t, "fog_tint_type", sky.fog_tint_type);
}

void push_string_list(lua_State *L, const std::vector<std::string> &list)
{
	lua_createtable(L, (int)list.size(), 0);
	for (size_t i = 0; i < list.size(); i++) {
		lua_pushlstring(L, list[i].data(), list[i].size());
		lua_rawseti(L, -2, (int)i + 1);
	}
}

void set_number_field(lua_State *L, int table, const char *name, lua_Number value)
{
	lua_pushnumber(L, value);
	lua_setfield(L, table, name);
}

} // namespace

// Sky

int ObjectRefSkyMethods::l_set_sky(lua_State *L)
{
	RemotePlayer *player = player_of(L);
	if (!player)
		return 0;
	Server *server = getServer(L);

	if (no_parameters(L) && lua_isnone(L, 3)) {
		const SkyboxParams sky;
		player->setSky(sky);
		server->SendSetSky(player->getPeerId(), sky);
		return 0;
	}

	SkyboxParams sky = player->getSkyParams();
	if (lua_istable(L, 2) && !is_color_table(L, 2)) {
		read_sky_table(L, sky);
		check_sky_strings(sky);
		player->setSky(sky);
		server->SendSetSky(player->getPeerId(), sky);
		return 0;
	}

	// The old argument list (base colour, type, textures, clouds), which
	// also shows or hides the sun, moon and stars.
	log_deprecated(L, "Deprecated call to set_sky, please check lua_api.md", 1, false);
	SunParams sun = player->getSunParams();
	MoonParams moon = player->getMoonParams();
	StarParams stars = player->getStarParams();

	sky.bgcolor = video::SColor(0xFFFFFFFF);
	read_color(L, 2, &sky.bgcolor);
	sky.type = checked_string(L, 3);
	const bool visible = sky.type == "regular";
	sun.visible = visible;
	sun.sunrise_visible = visible;
	moon.visible = visible;
	stars.visible = visible;
	sky.textures.clear();
	if (lua_istable(L, 4))
		read_string_list(L, 4, sky.textures);
	if (sky.type == "skybox" && sky.textures.size() != 6)
		throw LuaError("Skybox expects 6 textures.");
	sky.clouds = lua_isboolean(L, 5) ? lua_toboolean(L, 5) : true;
	check_sky_strings(sky);

	player->setSun(sun);
	player->setMoon(moon);
	player->setStars(stars);
	server->SendSetSun(player->getPeerId(), sun);
	server->SendSetMoon(player->getPeerId(), moon);
	server->SendSetStars(player->getPeerId(), stars);
	player->setSky(sky);
	server->SendSetSky(player->getPeerId(), sky);
	return 0;
}

int ObjectRefSkyMethods::l_get_sky(lua_State *L)
{
	RemotePlayer *player = player_of(L);
	if (!player)
		return 0;
	const SkyboxParams &sky = player->getSkyParams();

	if (!lua_toboolean(L, 2)) {
		log_deprecated(L, "Deprecated call to get_sky, please check lua_api.md", 1, false);
		push_ARGB8(L, sky.bgcolor);
		lua_pushlstring(L, sky.type.data(), sky.type.size());
		push_string_list(L, sky.textures);
		lua_pushboolean(L, sky.clouds);
		return 4;
	}

	lua_newtable(L);
	const int t = lua_gettop(L);
	set_color_field(L, t, "base_color", sky.bgcolor);
	setstringfield(L, t, "type", sky.type);
	if (sky.body_orbit_tilt != SkyboxParams::INVALID_SKYBOX_TILT)
		setfloatfield(L, t, "body_orbit_tilt", sky.body_orbit_tilt);
	push_string_list(L, sky.textures);
	lua_setfield(L, t, "textures");
	setboolfield(L, t, "clouds", sky.clouds);
	setboolfield(L, t, "auto_dim_skybox", sky.auto_dim_skybox);
	push_sky_color(L, sky);
	lua_setfield(L, t, "sky_color");

	lua_newtable(L);
	const int fog = lua_gettop(L);
	setintfield(L, fog, "fog_distance", sky.fog_distance < 0 ? -1 : sky.fog_distance);
	setfloatfield(L, fog, "fog_start", sky.fog_start < 0.0f ? -1.0f : sky.fog_start);
	set_color_field(L, fog, "fog_color", sky.fog_color);
	lua_setfield(L, t, "fog");
	return 1;
}

int ObjectRefSkyMethods::l_get_sky_color(lua_State *L)
{
	log_deprecated(L, "Deprecated call to get_sky_color, use get_sky instead", 1, false);
	RemotePlayer *player = player_of(L);
	if (!player)
		return 0;
	push_sky_color(L, player->getSkyParams());
	return 1;
}

// Sun and moon

int ObjectRefSkyMethods::l_set_sun(lua_State *L)
{
	RemotePlayer *player = player_of(L);
	if (!player)
		return 0;
	SunParams sun;
	if (!no_parameters(L)) {
		luaL_checktype(L, 2, LUA_TTABLE);
		sun = player->getSunParams();
		getboolfield(L, 2, "visible", sun.visible);
		getstringfield(L, 2, "texture", sun.texture);
		getstringfield(L, 2, "tonemap", sun.tonemap);
		getstringfield(L, 2, "sunrise", sun.sunrise);
		getboolfield(L, 2, "sunrise_visible", sun.sunrise_visible);
		getfloatfield(L, 2, "scale", sun.scale);
		check_sun_strings("set_sun", sun);
	}
	player->setSun(sun);
	getServer(L)->SendSetSun(player->getPeerId(), sun);
	return 0;
}

int ObjectRefSkyMethods::l_get_sun(lua_State *L)
{
	RemotePlayer *player = player_of(L);
	if (!player)
		return 0;
	const SunParams &sun = player->getSunParams();
	lua_newtable(L);
	const int t = lua_gettop(L);
	setboolfield(L, t, "visible", sun.visible);
	setstringfield(L, t, "texture", sun.texture);
	setstringfield(L, t, "tonemap", sun.tonemap);
	setstringfield(L, t, "sunrise", sun.sunrise);
	setboolfield(L, t, "sunrise_visible", sun.sunrise_visible);
	setfloatfield(L, t, "scale", sun.scale);
	return 1;
}

int ObjectRefSkyMethods::l_set_moon(lua_State *L)
{
	RemotePlayer *player = player_of(L);
	if (!player)
		return 0;
	MoonParams moon;
	if (!no_parameters(L)) {
		luaL_checktype(L, 2, LUA_TTABLE);
		moon = player->getMoonParams();
		getboolfield(L, 2, "visible", moon.visible);
		getstringfield(L, 2, "texture", moon.texture);
		getstringfield(L, 2, "tonemap", moon.tonemap);
		getfloatfield(L, 2, "scale", moon.scale);
		check_moon_strings("set_moon", moon);
	}
	player->setMoon(moon);
	getServer(L)->SendSetMoon(player->getPeerId(), moon);
	return 0;
}

int ObjectRefSkyMethods::l_get_moon(lua_State *L)
{
	RemotePlayer *player = player_of(L);
	if (!player)
		return 0;
	const MoonParams &moon = player->getMoonParams();
	lua_newtable(L);
	const int t = lua_gettop(L);
	setboolfield(L, t, "visible", moon.visible);
	setstringfield(L, t, "texture", moon.texture);
	setstringfield(L, t, "tonemap", moon.tonemap);
	setfloatfield(L, t, "scale", moon.scale);
	return 1;
}

// Stars and clouds

int ObjectRefSkyMethods::l_set_stars(lua_State *L)
{
	RemotePlayer *player = player_of(L);
	if (!player)
		return 0;
	StarParams stars;
	if (!no_parameters(L)) {
		luaL_checktype(L, 2, LUA_TTABLE);
		stars = player->getStarParams();
		getboolfield(L, 2, "visible", stars.visible);
		getintfield(L, 2, "count", stars.count);
		color_field(L, 2, "star_color", stars.starcolor);
		getfloatfield(L, 2, "scale", stars.scale);
		getfloatfield(L, 2, "day_opacity", stars.day_opacity);
		// The seed travels as 64 bits but scripts set only a signed 32-bit
		// one; an absent seed keeps the low half, sign-extended.
		s32 seed = static_cast<s32>(static_cast<u32>(stars.star_seed));
		getintfield(L, 2, "star_seed", seed);
		stars.star_seed = static_cast<u64>(static_cast<s64>(seed));
	}
	player->setStars(stars);
	getServer(L)->SendSetStars(player->getPeerId(), stars);
	return 0;
}

int ObjectRefSkyMethods::l_get_stars(lua_State *L)
{
	RemotePlayer *player = player_of(L);
	if (!player)
		return 0;
	const StarParams &stars = player->getStarParams();
	lua_newtable(L);
	const int t = lua_gettop(L);
	setboolfield(L, t, "visible", stars.visible);
	set_number_field(L, t, "count", stars.count);
	set_color_field(L, t, "star_color", stars.starcolor);
	set_number_field(L, t, "scale", stars.scale);
	set_number_field(L, t, "day_opacity", stars.day_opacity);
	set_number_field(L, t, "star_seed", (lua_Number)stars.star_seed);
	return 1;
}

int ObjectRefSkyMethods::l_set_clouds(lua_State *L)
{
	RemotePlayer *player = player_of(L);
	if (!player)
		return 0;
	CloudParams clouds;
	if (!no_parameters(L)) {
		luaL_checktype(L, 2, LUA_TTABLE);
		clouds = player->getCloudParams();
		getfloatfield(L, 2, "density", clouds.density);
		color_field(L, 2, "color", clouds.color_bright);
		color_field(L, 2, "ambient", clouds.color_ambient);
		color_field(L, 2, "shadow", clouds.color_shadow);
		getfloatfield(L, 2, "height", clouds.height);
		getfloatfield(L, 2, "thickness", clouds.thickness);
		lua_getfield(L, 2, "speed");
		if (lua_istable(L, -1)) {
			const int t = lua_gettop(L);
			clouds.speed.X = getfloatfield_default(L, t, "x", 0.0f);
			clouds.speed.Y = getfloatfield_default(L, t, "z", 0.0f);
		}
		lua_pop(L, 1);
	}
	player->setCloudParams(clouds);
	getServer(L)->SendCloudParams(player->getPeerId(), clouds);
	return 0;
}

int ObjectRefSkyMethods::l_get_clouds(lua_State *L)
{
	RemotePlayer *player = player_of(L);
	if (!player)
		return 0;
	const CloudParams &clouds = player->getCloudParams();
	lua_newtable(L);
	const int t = lua_gettop(L);
	setfloatfield(L, t, "density", clouds.density);
	set_color_field(L, t, "color", clouds.color_bright);
	set_color_field(L, t, "ambient", clouds.color_ambient);
	set_color_field(L, t, "shadow", clouds.color_shadow);
	setfloatfield(L, t, "height", clouds.height);
	setfloatfield(L, t, "thickness", clouds.thickness);
	// The second component is the speed along z, under the key y.
	lua_newtable(L);
	setfloatfield(L, -1, "x", clouds.speed.X);
	setfloatfield(L, -1, "y", clouds.speed.Y);
	lua_setfield(L, t, "speed");
	return 1;
}

// Day-night ratio

int ObjectRefSkyMethods::l_override_day_night_ratio(lua_State *L)
{
	RemotePlayer *player = player_of(L);
	if (!player)
		return 0;
	bool do_override = false;
	float ratio = 0.0f;
	if (!no_parameters(L)) {
		do_override = true;
		const lua_Number n = luaL_checknumber(L, 2);
		// The negated test lets NaN fail too.
		if (!(n >= 0.0 && n <= 1.0))
			return luaL_argerror(L, 1, "value must be between 0 and 1");
		ratio = static_cast<float>(n);
	}
	player->overrideDayNightRatio(do_override, ratio);
	getServer(L)->SendOverrideDayNightRatio(player->getPeerId(), do_override, ratio);
	return 0;
}

int ObjectRefSkyMethods::l_get_day_night_ratio(lua_State *L)
{
	RemotePlayer *player = player_of(L);
	if (!player)
		return 0;
	bool do_override = false;
	float ratio = 0.0f;
	player->getDayNightRatio(&do_override, &ratio);
	if (do_override)
		lua_pushnumber(L, ratio);
	else
		lua_pushnil(L);
	return 1;
}

// Minimap modes

int ObjectRefSkyMethods::l_set_minimap_modes(lua_State *L)
{
	RemotePlayer *player = player_of(L);
	if (!player)
		return 0;
	luaL_checktype(L, 2, LUA_TTABLE);
	const s16 selected =
			converter_support::low16(converter_support::to_s32(luaL_checknumber(L, 3)));

	std::vector<MinimapMode> modes;
	for (int i = 1;; i++) {
		lua_rawgeti(L, 2, i);
		if (lua_isnil(L, -1)) {
			lua_pop(L, 1);
			break;
		}
		if (!lua_istable(L, -1)) {
			lua_pop(L, 1);
			continue;
		}
		const int t = lua_gettop(L);
		MinimapMode mode;
		const std::string type = getstringfield_default(L, t, "type", "");
		if (type == "off") {
			mode.type = MINIMAP_TYPE_OFF;
		} else if (type == "surface") {
			mode.type = MINIMAP_TYPE_SURFACE;
		} else if (type == "radar") {
			mode.type = MINIMAP_TYPE_RADAR;
		} else if (type == "texture") {
			mode.type = MINIMAP_TYPE_TEXTURE;
			mode.texture = getstringfield_default(L, t, "texture", "");
			mode.scale = static_cast<u16>(getintfield_default(L, t, "scale", 1));
		} else {
			warningstream << "Minimap mode of unknown type \"" << type << "\" ignored.\n"
				      << std::endl;
			lua_pop(L, 1);
			continue;
		}
		mode.label = getstringfield_default(L, t, "label", "");
		s64 size = 1;
		getintfield_s64(L, t, "size", size);
		mode.size = static_cast<u16>(std::clamp<s64>(size, 1, 512));
		lua_pop(L, 1);

		check_wire_string("set_minimap_modes", "label", mode.label);
		check_wire_string("set_minimap_modes", "texture", mode.texture);
		modes.push_back(std::move(mode));
		check_wire_count("set_minimap_modes", "modes", modes.size());
	}
	getServer(L)->SendMinimapModes(player->getPeerId(), modes, static_cast<u16>(selected));
	return 0;
}

// Lighting

int ObjectRefSkyMethods::l_set_lighting(lua_State *L)
{
	RemotePlayer *player = player_of(L);
	if (!player)
		return 0;
	Lighting lighting;
	if (!no_parameters(L)) {
		luaL_checktype(L, 2, LUA_TTABLE);
		lighting = player->getLighting();

		lua_getfield(L, 2, "shadows");
		if (lua_istable(L, -1)) {
			const int t = lua_gettop(L);
			getfloatfield(L, t, "intensity", lighting.shadow_intensity);
			color_field(L, t, "tint", lighting.shadow_tint);
			lua_getfield(L, t, "direction");
			if (!lua_isnil(L, -1))
				lighting.shadow_direction = check_v3f(L, lua_gettop(L));
			lua_pop(L, 1);
		}
		lua_pop(L, 1);

		getfloatfield(L, 2, "saturation", lighting.saturation);

		lua_getfield(L, 2, "exposure");
		if (lua_istable(L, -1)) {
			const int t = lua_gettop(L);
			AutoExposure &e = lighting.exposure;
			getfloatfield(L, t, "luminance_min", e.luminance_min);
			getfloatfield(L, t, "luminance_max", e.luminance_max);
			getfloatfield(L, t, "exposure_correction", e.exposure_correction);
			getfloatfield(L, t, "speed_dark_bright", e.speed_dark_bright);
			getfloatfield(L, t, "speed_bright_dark", e.speed_bright_dark);
			getfloatfield(L, t, "center_weight_power", e.center_weight_power);
		}
		lua_pop(L, 1);

		lua_getfield(L, 2, "volumetric_light");
		if (lua_istable(L, -1)) {
			float strength = lighting.volumetric_light_strength;
			getfloatfield(L, lua_gettop(L), "strength", strength);
			// NaN has no place in 0 to 1; it counts as none.
			lighting.volumetric_light_strength =
					std::isnan(strength) ? 0.0f : std::clamp(strength, 0.0f, 1.0f);
		}
		lua_pop(L, 1);

		lua_getfield(L, 2, "bloom");
		if (lua_istable(L, -1)) {
			const int t = lua_gettop(L);
			getfloatfield(L, t, "intensity", lighting.bloom_intensity);
			getfloatfield(L, t, "strength_factor", lighting.bloom_strength_factor);
			getfloatfield(L, t, "radius", lighting.bloom_radius);
		}
		lua_pop(L, 1);

		lua_getfield(L, 2, "static");
		if (lua_istable(L, -1)) {
			const int t = lua_gettop(L);
			lua_getfield(L, t, "light_curve");
			if (!lua_isnil(L, -1)) {
				if (!lua_istable(L, -1))
					return luaL_argerror(L, 2, "static.light_curve must be a table");
				const int curve = lua_gettop(L);
				bool present = false;
				for (int i = 0; i < 16; i++) {
					lua_rawgeti(L, curve, i + 1);
					present = present || !lua_isnil(L, -1);
					lighting.light_curve[i] = static_cast<u8>(
							converter_support::to_s32(lua_tonumber(L, -1)));
					lua_pop(L, 1);
				}
				lighting.has_light_curve = present;
			}
			lua_pop(L, 1);
			getfloatfield(L, t, "ao_gamma", lighting.ao_gamma);
		}
		lua_pop(L, 1);
	}
	player->setLighting(lighting);
	getServer(L)->SendSetLighting(player->getPeerId(), lighting);
	return 0;
}

int ObjectRefSkyMethods::l_get_lighting(lua_State *L)
{
	RemotePlayer *player = player_of(L);
	if (!player)
		return 0;
	const Lighting &lighting = player->getLighting();
	lua_newtable(L);
	const int t = lua_gettop(L);

	lua_newtable(L);
	setfloatfield(L, -1, "intensity", lighting.shadow_intensity);
	set_color_field(L, lua_gettop(L), "tint", lighting.shadow_tint);
	push_v3f(L, lighting.shadow_direction);
	lua_setfield(L, -2, "direction");
	lua_setfield(L, t, "shadows");

	setfloatfield(L, t, "saturation", lighting.saturation);

	const AutoExposure &e = lighting.exposure;
	lua_newtable(L);
	setfloatfield(L, -1, "luminance_min", e.luminance_min);
	setfloatfield(L, -1, "luminance_max", e.luminance_max);
	setfloatfield(L, -1, "exposure_correction", e.exposure_correction);
	setfloatfield(L, -1, "speed_dark_bright", e.speed_dark_bright);
	setfloatfield(L, -1, "speed_bright_dark", e.speed_bright_dark);
	setfloatfield(L, -1, "center_weight_power", e.center_weight_power);
	lua_setfield(L, t, "exposure");

	lua_newtable(L);
	setfloatfield(L, -1, "strength", lighting.volumetric_light_strength);
	lua_setfield(L, t, "volumetric_light");

	lua_newtable(L);
	setfloatfield(L, -1, "intensity", lighting.bloom_intensity);
	setfloatfield(L, -1, "strength_factor", lighting.bloom_strength_factor);
	setfloatfield(L, -1, "radius", lighting.bloom_radius);
	lua_setfield(L, t, "bloom");

	lua_newtable(L);
	lua_newtable(L);
	if (lighting.has_light_curve) {
		for (int i = 0; i < 16; i++) {
			lua_pushinteger(L, lighting.light_curve[i]);
			lua_rawseti(L, -2, i + 1);
		}
	}
	lua_setfield(L, -2, "light_curve");
	setfloatfield(L, -1, "ao_gamma", lighting.ao_gamma);
	lua_setfield(L, t, "static");
	return 1;
}

#define METHOD(name) {#name, ObjectRefSkyMethods::l_##name}

const luaL_Reg ObjectRefSkyMethods::methods[] = {
	METHOD(set_sky),
	METHOD(get_sky),
	METHOD(get_sky_color),
	METHOD(set_sun),
	METHOD(get_sun),
	METHOD(set_moon),
	METHOD(get_moon),
	METHOD(set_stars),
	METHOD(get_stars),
	METHOD(set_clouds),
	METHOD(get_clouds),
	METHOD(override_day_night_ratio),
	METHOD(get_day_night_ratio),
	METHOD(set_minimap_modes),
	METHOD(set_lighting),
	METHOD(get_lighting),
	{nullptr, nullptr},
};

#undef METHOD

void ObjectRefSkyMethods::Register(lua_State *L)
{
	ObjectRef::addMethods(L, methods);
}
