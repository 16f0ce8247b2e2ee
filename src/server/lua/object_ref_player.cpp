#include "server/lua/object_ref_player.h"

#include <algorithm>
#include <cmath>

#include "base/math/constants.h"
#include "script/convert/field_getters.h"
#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/object_ref.h"
#include "script/lua/script_errors.h"
#include "server/core/server.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

const char *const CAMERA_MODE_NAMES[] = {"any", "first", "third", "third_front"};

// The usable player object of the handle at index 1, or null.
PlayerSAO *player_object(lua_State *L)
{
	ServerActiveObject *object = ObjectRef::getobject(ObjectRef::checkObject(L, 1));
	if (!object || object->getType() != ACTIVEOBJECT_TYPE_PLAYER)
		return nullptr;
	return dynamic_cast<PlayerSAO *>(object);
}

// The player record behind the handle at index 1, or null.
RemotePlayer *player_record(lua_State *L)
{
	PlayerSAO *sao = player_object(L);
	return sao ? sao->getPlayer() : nullptr;
}

std::string check_bytes(lua_State *L, int index)
{
	size_t len = 0;
	const char *s = luaL_checklstring(L, index, &len);
	return std::string(s, len);
}

// An eye offset argument; nil or absent is the origin.
v3f eye_offset_arg(lua_State *L, int index)
{
	return lua_isnoneornil(L, index) ? v3f() : check_v3f(L, index);
}

f32 clamp_component(f32 v, f32 low, f32 high)
{
	return std::max(std::min(v, high), low);
}

v3f clamp_third_person(v3f v)
{
	return v3f(clamp_component(v.X, -10.0f, 10.0f), clamp_component(v.Y, -10.0f, 15.0f),
			clamp_component(v.Z, -5.0f, 5.0f));
}

// A block coordinate rounded half away from zero; a number that is no
// block coordinate is an error rather than a cast with no defined result.
s16 block_coordinate(f64 v, const char *axis)
{
	if (!std::isfinite(v))
		throw LuaError(std::string("Invalid block position: ") + axis + " is not a finite number");
	const f64 rounded = v > 0.0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
	if (rounded < -32768.0 || rounded > 32767.0)
		throw LuaError(std::string("Invalid block position: ") + axis +
				" is outside the 16-bit range");
	return (s16)rounded;
}

Server *server_of_player_ref(lua_State *L)
{
	return ModApiBase::getServer(L);
}

} // namespace

// Name and look direction

int ObjectRefPlayerMethods::l_get_player_name(lua_State *L)
{
	RemotePlayer *player = player_record(L);
	push_string(L, player ? player->getName() : std::string());
	return 1;
}

int ObjectRefPlayerMethods::l_get_look_dir(lua_State *L)
{
	PlayerSAO *sao = player_object(L);
	if (!sao)
		return 0;
	const f32 pitch = -sao->getLookPitch() * DEG_TO_RAD;
	const f32 yaw = (sao->getRotation().Y + 90.0f) * DEG_TO_RAD;
	push_v3f(L, v3f(std::cos(yaw) * std::cos(pitch), std::sin(pitch),
			std::sin(yaw) * std::cos(pitch)));
	return 1;
}

int ObjectRefPlayerMethods::l_get_look_pitch(lua_State *L)
{
	log_deprecated(L, "Deprecated call to get_look_pitch, use get_look_vertical instead", 1,
			false);
	PlayerSAO *sao = player_object(L);
	if (!sao)
		return 0;
	lua_pushnumber(L, -sao->getLookPitch() * DEG_TO_RAD);
	return 1;
}

int ObjectRefPlayerMethods::l_get_look_yaw(lua_State *L)
{
	log_deprecated(L, "Deprecated call to get_look_yaw, use get_look_horizontal instead", 1,
			false);
	PlayerSAO *sao = player_object(L);
	if (!sao)
		return 0;
	lua_pushnumber(L, (f32)(((f64)sao->getRotation().Y + 90.0) * DEG_TO_RAD));
	return 1;
}

int ObjectRefPlayerMethods::l_get_look_vertical(lua_State *L)
{
	PlayerSAO *sao = player_object(L);
	if (!sao)
		return 0;
	lua_pushnumber(L, sao->getLookPitch() * DEG_TO_RAD);
	return 1;
}

int ObjectRefPlayerMethods::l_get_look_horizontal(lua_State *L)
{
	PlayerSAO *sao = player_object(L);
	if (!sao)
		return 0;
	lua_pushnumber(L, sao->getRotation().Y * DEG_TO_RAD);
	return 1;
}

int ObjectRefPlayerMethods::l_set_look_vertical(lua_State *L)
{
	PlayerSAO *sao = player_object(L);
	if (!sao)
		return 0;
	sao->setLookPitchAndSend(readParam<float>(L, 2) * RAD_TO_DEG);
	return 0;
}

int ObjectRefPlayerMethods::l_set_look_horizontal(lua_State *L)
{
	PlayerSAO *sao = player_object(L);
	if (!sao)
		return 0;
	sao->setPlayerYawAndSend(readParam<float>(L, 2) * RAD_TO_DEG);
	return 0;
}

int ObjectRefPlayerMethods::l_set_look_pitch(lua_State *L)
{
	log_deprecated(L, "Deprecated call to set_look_pitch, use set_look_vertical instead.", 1,
			false);
	return l_set_look_vertical(L);
}

int ObjectRefPlayerMethods::l_set_look_yaw(lua_State *L)
{
	log_deprecated(L, "Deprecated call to set_look_yaw, use set_look_horizontal instead.", 1,
			false);
	return l_set_look_horizontal(L);
}

// Field of view

int ObjectRefPlayerMethods::l_set_fov(lua_State *L)
{
	RemotePlayer *player = player_record(L);
	if (!player)
		return 0;
	Player::FovOverride fov;
	fov.fov = readParam<float>(L, 2);
	fov.is_multiplier = lua_toboolean(L, 3);
	fov.transition_time = lua_isnumber(L, 4) ? readParam<float>(L, 4) : 0.0f;
	if (fov == player->getFovOverride())
		return 0;
	player->setFovOverride(fov);
	server_of_player_ref(L)->SendPlayerFov(player->getPeerId(), fov.fov, fov.is_multiplier,
			fov.transition_time);
	return 0;
}

int ObjectRefPlayerMethods::l_get_fov(lua_State *L)
{
	RemotePlayer *player = player_record(L);
	if (!player)
		return 0;
	const Player::FovOverride &fov = player->getFovOverride();
	lua_pushnumber(L, fov.fov);
	lua_pushboolean(L, fov.is_multiplier);
	lua_pushnumber(L, fov.transition_time);
	return 3;
}

// Breath

int ObjectRefPlayerMethods::l_set_breath(lua_State *L)
{
	PlayerSAO *sao = player_object(L);
	if (!sao)
		return 0;
	// Toward zero, then to 16 bits: -1 is 65535, which the limit caps.
	const lua_Number value = luaL_checknumber(L, 2);
	u16 breath = 0;
	if (std::isfinite(value)) {
		const f64 whole = std::trunc(value);
		const f64 wrapped = std::fmod(whole, 65536.0);
		breath = (u16)(s32)(wrapped < 0.0 ? wrapped + 65536.0 : wrapped);
	}
	sao->setBreath(breath, true);
	return 0;
}

int ObjectRefPlayerMethods::l_get_breath(lua_State *L)
{
	PlayerSAO *sao = player_object(L);
	if (!sao)
		return 0;
	lua_pushinteger(L, sao->getBreath());
	return 1;
}

// Attributes, kept for old mods; the player's metadata replaces them.

int ObjectRefPlayerMethods::l_set_attribute(lua_State *L)
{
	log_deprecated(L, "Deprecated call to set_attribute, use MetaDataRef methods instead.", 1,
			false);
	PlayerSAO *sao = player_object(L);
	if (!sao)
		return 0;
	const std::string name = luaL_checkstring(L, 2);
	if (lua_type(L, 3) == LUA_TNIL) {
		sao->getMeta().setString(name, "");
	} else {
		const std::string value = luaL_checkstring(L, 3);
		sao->getMeta().setString(name, value);
	}
	return 0;
}

int ObjectRefPlayerMethods::l_get_attribute(lua_State *L)
{
	log_deprecated(L, "Deprecated call to get_attribute, use MetaDataRef methods instead.", 1,
			false);
	PlayerSAO *sao = player_object(L);
	if (!sao)
		return 0;
	const std::string name = luaL_checkstring(L, 2);
	std::string value;
	if (!sao->getMeta().getStringToRef(name, value))
		return 0;
	push_string(L, value);
	return 1;
}

// Formspecs

int ObjectRefPlayerMethods::l_set_inventory_formspec(lua_State *L)
{
	RemotePlayer *player = player_record(L);
	if (!player)
		return 0;
	const std::string formspec = check_bytes(L, 2);
	if (formspec == player->inventory_formspec)
		return 0;
	player->inventory_formspec = formspec;
	server_of_player_ref(L)->reportInventoryFormspecModified(player->getName());
	return 0;
}

int ObjectRefPlayerMethods::l_get_inventory_formspec(lua_State *L)
{
	RemotePlayer *player = player_record(L);
	if (!player)
		return 0;
	push_string(L, player->inventory_formspec);
	return 1;
}

int ObjectRefPlayerMethods::l_set_formspec_prepend(lua_State *L)
{
	RemotePlayer *player = player_record(L);
	if (!player)
		return 0;
	const std::string formspec = check_bytes(L, 2);
	if (formspec == player->formspec_prepend)
		return 0;
	player->formspec_prepend = formspec;
	server_of_player_ref(L)->reportFormspecPrependModified(player->getName());
	return 0;
}

int ObjectRefPlayerMethods::l_get_formspec_prepend(lua_State *L)
{
	RemotePlayer *player = player_record(L);
	if (!player)
		return 0;
	push_string(L, player->formspec_prepend);
	return 1;
}

// Controls

int ObjectRefPlayerMethods::l_get_player_control(lua_State *L)
{
	RemotePlayer *player = player_record(L);
	lua_newtable(L);
	if (!player)
		return 1;
	const PlayerControl &c = player->control;
	const int table = lua_gettop(L);
	const std::pair<const char *, bool> keys[] = {
		{"up", c.up > 0.0f},
		{"down", c.down > 0.0f},
		{"left", c.left > 0.0f},
		{"right", c.right > 0.0f},
		{"jump", c.jump},
		{"aux1", c.aux1},
		{"sneak", c.sneak},
		{"dig", c.dig},
		{"place", c.place},
	};
	for (const auto &[name, pressed] : keys) {
		lua_pushboolean(L, pressed);
		lua_setfield(L, table, name);
	}
	lua_pushnumber(L, std::sin(c.movement_direction) * c.movement_speed);
	lua_setfield(L, table, "movement_x");
	lua_pushnumber(L, std::cos(c.movement_direction) * c.movement_speed);
	lua_setfield(L, table, "movement_y");
	lua_pushboolean(L, c.dig);
	lua_setfield(L, table, "LMB");
	lua_pushboolean(L, c.place);
	lua_setfield(L, table, "RMB");
	lua_pushboolean(L, c.zoom);
	lua_setfield(L, table, "zoom");
	return 1;
}

int ObjectRefPlayerMethods::l_get_player_control_bits(lua_State *L)
{
	RemotePlayer *player = player_record(L);
	if (!player) {
		lua_pushinteger(L, 0);
		return 1;
	}
	const PlayerControl &c = player->control;
	const bool bits[] = {c.up > 0.0f, c.down > 0.0f, c.left > 0.0f, c.right > 0.0f, c.jump,
		c.aux1, c.sneak, c.dig, c.place, c.zoom};
	lua_Integer keys = 0;
	for (size_t i = 0; i < std::size(bits); i++)
		if (bits[i])
			keys |= (lua_Integer)1 << i;
	lua_pushinteger(L, keys);
	return 1;
}

// The animations and eye offsets the player's own client shows

int ObjectRefPlayerMethods::l_set_local_animation(lua_State *L)
{
	RemotePlayer *player = player_record(L);
	if (!player)
		return 0;
	v2f frames[4];
	for (int i = 0; i < 4; i++)
		frames[i] = lua_isnil(L, 2 + i) ? v2f(0.0f, 0.0f) : read_v2f(L, 2 + i);
	const f32 speed = lua_isnoneornil(L, 6) ? 30.0f : readParam<float>(L, 6);
	std::copy(std::begin(frames), std::end(frames), player->local_animations);
	player->local_animation_speed = speed;
	server_of_player_ref(L)->SendLocalPlayerAnimations(player->getPeerId(), frames, speed);
	return 0;
}

int ObjectRefPlayerMethods::l_get_local_animation(lua_State *L)
{
	RemotePlayer *player = player_record(L);
	if (!player)
		return 0;
	for (const v2f &range : player->local_animations)
		push_v2f(L, range);
	lua_pushnumber(L, player->local_animation_speed);
	return 5;
}

int ObjectRefPlayerMethods::l_set_eye_offset(lua_State *L)
{
	RemotePlayer *player = player_record(L);
	if (!player)
		return 0;
	const v3f first = eye_offset_arg(L, 2);
	v3f third = eye_offset_arg(L, 3);
	v3f third_front = lua_isnoneornil(L, 4) ? third : check_v3f(L, 4);
	third = clamp_third_person(third);
	third_front = clamp_third_person(third_front);
	if (first == player->eye_offset_first && third == player->eye_offset_third &&
			third_front == player->eye_offset_third_front)
		return 0;
	player->eye_offset_first = first;
	player->eye_offset_third = third;
	player->eye_offset_third_front = third_front;
	server_of_player_ref(L)->SendEyeOffset(player->getPeerId(), first, third, third_front);
	return 0;
}

int ObjectRefPlayerMethods::l_get_eye_offset(lua_State *L)
{
	RemotePlayer *player = player_record(L);
	if (!player)
		return 0;
	push_v3f(L, player->eye_offset_first);
	push_v3f(L, player->eye_offset_third);
	push_v3f(L, player->eye_offset_third_front);
	return 3;
}

// Camera

int ObjectRefPlayerMethods::l_set_camera(lua_State *L)
{
	RemotePlayer *player = player_record(L);
	if (!player)
		return 0;
	if (lua_isnoneornil(L, 2)) {
		player->allowed_camera_mode = CAMERA_MODE_ANY;
	} else {
		luaL_checktype(L, 2, LUA_TTABLE);
		lua_getfield(L, 2, "mode");
		if (lua_isstring(L, -1)) {
			const std::string mode = lua_tostring(L, -1);
			for (u8 i = 0; i < std::size(CAMERA_MODE_NAMES); i++)
				if (mode == CAMERA_MODE_NAMES[i])
					player->allowed_camera_mode = (CameraMode)i;
		}
		lua_pop(L, 1);
	}
	server_of_player_ref(L)->SendCamera(player->getPeerId(), player);
	return 0;
}

int ObjectRefPlayerMethods::l_get_camera(lua_State *L)
{
	RemotePlayer *player = player_record(L);
	if (!player)
		return 0;
	const u8 mode = player->allowed_camera_mode;
	lua_newtable(L);
	lua_pushstring(L, mode < std::size(CAMERA_MODE_NAMES) ? CAMERA_MODE_NAMES[mode] : "any");
	lua_setfield(L, -2, "mode");
	return 1;
}

// Map blocks, respawning and damage flags

int ObjectRefPlayerMethods::l_send_mapblock(lua_State *L)
{
	RemotePlayer *player = player_record(L);
	if (!player)
		return 0;
	const v3d pos = read_v3d(L, 2);
	const v3s16 blockpos(block_coordinate(pos.X, "x"), block_coordinate(pos.Y, "y"),
			block_coordinate(pos.Z, "z"));
	lua_pushboolean(L, server_of_player_ref(L)->SendBlock(player->getPeerId(), blockpos));
	return 1;
}

int ObjectRefPlayerMethods::l_respawn(lua_State *L)
{
	PlayerSAO *sao = player_object(L);
	if (!sao)
		return 0;
	sao->respawn();
	lua_pushboolean(L, true);
	return 1;
}

int ObjectRefPlayerMethods::l_set_flags(lua_State *L)
{
	PlayerSAO *sao = player_object(L);
	if (!sao)
		return 0;
	const int table = lua_gettop(L);
	if (!lua_istable(L, table))
		throw LuaError("expected a table of flags");
	getboolfield(L, table, "drowning", sao->m_drowning);
	getboolfield(L, table, "breathing", sao->m_breathing);
	getboolfield(L, table, "node_damage", sao->m_node_damage);
	return 0;
}

int ObjectRefPlayerMethods::l_get_flags(lua_State *L)
{
	PlayerSAO *sao = player_object(L);
	if (!sao)
		return 0;
	lua_createtable(L, 0, 3);
	lua_pushboolean(L, sao->m_drowning);
	lua_setfield(L, -2, "drowning");
	lua_pushboolean(L, sao->m_breathing);
	lua_setfield(L, -2, "breathing");
	lua_pushboolean(L, sao->m_node_damage);
	lua_setfield(L, -2, "node_damage");
	return 1;
}

#define METHOD(name) {#name, ObjectRefPlayerMethods::l_##name}

const luaL_Reg ObjectRefPlayerMethods::methods[] = {
	METHOD(get_player_name),
	METHOD(get_look_dir),
	METHOD(get_look_pitch),
	METHOD(get_look_yaw),
	METHOD(get_look_vertical),
	METHOD(get_look_horizontal),
	METHOD(set_look_vertical),
	METHOD(set_look_horizontal),
	METHOD(set_look_pitch),
	METHOD(set_look_yaw),
	METHOD(set_fov),
	METHOD(get_fov),
	METHOD(set_breath),
	METHOD(get_breath),
	METHOD(set_attribute),
	METHOD(get_attribute),
	METHOD(set_inventory_formspec),
	METHOD(get_inventory_formspec),
	METHOD(set_formspec_prepend),
	METHOD(get_formspec_prepend),
	METHOD(get_player_control),
	METHOD(get_player_control_bits),
	METHOD(set_local_animation),
	METHOD(get_local_animation),
	METHOD(set_eye_offset),
	METHOD(get_eye_offset),
	METHOD(set_camera),
	METHOD(get_camera),
	METHOD(send_mapblock),
	METHOD(respawn),
	METHOD(set_flags),
	METHOD(get_flags),
	{nullptr, nullptr},
};

#undef METHOD

void ObjectRefPlayerMethods::Register(lua_State *L)
{
	ObjectRef::addMethods(L, methods);
}
