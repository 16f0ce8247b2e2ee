#include "server/lua/object_ref_look_methods.h"

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include "base/math/constants.h"
#include "base/system/log.h"
#include "script/convert/converter_support.h"
#include "script/convert/value_converters.h"
#include "script/convert/value_readers.h"
#include "script/lua/lua_headers.h"
#include "script/lua/object_ref.h"
#include "script/lua/script_errors.h"
#include "script/lua/table_fields.h"
#include "server/world/serverenvironment.h"
#include "world/objects/player.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"
#include "world/objects/unit_sao.h"

namespace
{

// Degrees from and to radians, in single precision as clients compute them.


// The unit part (animations, bones, attachments) of the usable object of
// the handle at the index; null for a gone object or one without it.
UnitSAO *unit_at(lua_State *L, int index)
{
	return dynamic_cast<UnitSAO *>(ObjectRef::getobject(ObjectRef::checkObject(L, index)));
}

// Like unit_at, but a gone object is the error of the methods that insist.
UnitSAO *required_unit_at(lua_State *L, int index)
{
	ServerActiveObject *object = ObjectRef::getobject(ObjectRef::checkObject(L, index));
	if (!object)
		throw LuaError("Invalid ObjectRef");
	return dynamic_cast<UnitSAO *>(object);
}

// The methods that need the running world report a call made while the
// mods load and answer nothing.
ServerEnvironment *running_env_or_report(lua_State *L)
{
	Environment *env = ModApiBase::getScriptApiBase(L)->getEnv();
	if (!env) {
		log_deprecated(L, INIT_REFUSAL, 1, false);
		return nullptr;
	}
	return dynamic_cast<ServerEnvironment *>(env);
}

// A track named by a string (up to its first zero byte) or by a number
// from 1 to 65536. A number is checked before any conversion, so NaN and
// huge values are refused rather than wrapped onto a valid track.
AnimationTrack read_track_id(lua_State *L, int index)
{
	if (lua_type(L, index) == LUA_TSTRING)
		return std::string(lua_tostring(L, index));
	const lua_Number n = std::trunc(luaL_checknumber(L, index));
	if (!(n >= 1.0 && n <= 65536.0))
		throw LuaError("Track number out of range (1 to 65536)");
	return (u16)(n - 1.0);
}

void push_track_id(lua_State *L, const AnimationTrack &track)
{
	if (const u16 *index = std::get_if<u16>(&track))
		lua_pushinteger(L, (lua_Integer)*index + 1);
	else
		lua_pushstring(L, std::get<std::string>(track).c_str());
}

// A number field when it is one (a wrongly typed value is logged once and
// counts as absent).
bool number_field(lua_State *L, int table, const char *name, f32 &out)
{
	lua_getfield(L, table, name);
	const bool present = check_field_or_nil(L, -1, LUA_TNUMBER, name);
	if (present)
		out = converter_support::to_f32(lua_tonumber(L, -1));
	lua_pop(L, 1);
	return present;
}

bool bool_field(lua_State *L, int table, const char *name, bool &out)
{
	lua_getfield(L, table, name);
	const bool present = check_field_or_nil(L, -1, LUA_TBOOLEAN, name);
	if (present)
		out = lua_toboolean(L, -1);
	lua_pop(L, 1);
	return present;
}

// The rotation of Euler angles (radians) applied in the order of the
// model format: half-angle products in double precision, stored in single
// precision, then normalised.
core::quaternion rotation_quaternion(v3f radians)
{
	const double hx = radians.X * 0.5, hy = radians.Y * 0.5, hz = radians.Z * 0.5;
	const double sr = std::sin(hx), cr = std::cos(hx);
	const double sp = std::sin(hy), cp = std::cos(hy);
	const double sy = std::sin(hz), cy = std::cos(hz);
	f32 x = (f32)(sr * cp * cy - cr * sp * sy);
	f32 y = (f32)(cr * sp * cy + sr * cp * sy);
	f32 z = (f32)(cr * cp * sy - sr * sp * cy);
	f32 w = (f32)(cr * cp * cy + sr * sp * sy);
	const f32 length_sq = x * x + y * y + z * z + w * w;
	if (length_sq > 0.0f) {
		const f32 inv = 1.0f / std::sqrt(length_sq);
		x *= inv;
		y *= inv;
		z *= inv;
		w *= inv;
	}
	return core::quaternion(x, y, z, w);
}

// Fills one property of an override from its sub-table at the top of the
// stack; vec_default is used when the table has no "vec".
template <typename Property>
void read_override_part(lua_State *L, Property &part, v3f &vec, const v3f &vec_default)
{
	lua_getfield(L, -1, "vec");
	vec = lua_isnil(L, -1) ? vec_default : check_v3f(L, -1);
	lua_pop(L, 1);
	lua_getfield(L, -1, "absolute");
	part.absolute = lua_toboolean(L, -1);
	lua_pop(L, 1);
	lua_getfield(L, -1, "interpolation");
	if (lua_isnumber(L, -1))
		part.interp_timer = converter_support::to_f32(lua_tonumber(L, -1));
	lua_pop(L, 1);
}

void push_override_part(lua_State *L, const char *name, v3f vec, f32 interpolation,
		bool absolute)
{
	lua_createtable(L, 0, 3);
	push_v3f(L, vec);
	lua_setfield(L, -2, "vec");
	lua_pushnumber(L, interpolation);
	lua_setfield(L, -2, "interpolation");
	lua_pushboolean(L, absolute);
	lua_setfield(L, -2, "absolute");
	lua_setfield(L, -2, name);
}

void push_bone_override(lua_State *L, const BoneOverride &o)
{
	lua_createtable(L, 0, 3);
	push_override_part(L, "position", o.position.vector, o.position.interp_timer,
			o.position.absolute);
	push_override_part(L, "rotation", o.rotation.next_radians, o.rotation.interp_timer,
			o.rotation.absolute);
	push_override_part(L, "scale", o.scale.vector, o.scale.interp_timer, o.scale.absolute);
}

void push_name_set(lua_State *L, const std::optional<std::set<std::string>> &names)
{
	if (!names) {
		lua_pushnil(L);
		return;
	}
	lua_createtable(L, 0, (int)names->size());
	for (const std::string &name : *names) {
		lua_pushlstring(L, name.data(), name.size());
		lua_pushboolean(L, true);
		lua_rawset(L, -3);
	}
}

// The reference of the object with that id, an orphan one when there is
// no such object any more.
void push_object_by_id(lua_State *L, ServerEnvironment *env, object_t id)
{
	ScriptApiBase::objectrefGetOrCreate(L, env ? env->getActiveObject(id) : nullptr);
}

} // namespace

/*
	Animations
*/

int ObjectRefLookMethods::l_set_animation(lua_State *L)
{
	UnitSAO *unit = unit_at(L, 1);
	if (!unit)
		return 0;
	v2f range(1.0f, 1.0f);
	if (!lua_isnoneornil(L, 2))
		range = check_v2f(L, 2);
	scene::TrackAnimSpec spec;
	spec.min_frame = std::max(0.0f, std::min(range.X, range.Y));
	spec.max_frame = std::max(0.0f, std::max(range.X, range.Y));
	spec.speed = lua_isnoneornil(L, 3) ? 15.0f : readParam<float>(L, 3);
	spec.blend = lua_isnoneornil(L, 4) ? 0.0f : readParam<float>(L, 4);
	spec.loop = lua_isnoneornil(L, 5) ? true : lua_toboolean(L, 5) != 0;
	spec.priority = 0;
	spec.frame = 0.0f;
	unit->setAnimation(AnimationTrack(u16(0)), spec);
	return 0;
}

int ObjectRefLookMethods::l_get_animation(lua_State *L)
{
	UnitSAO *unit = unit_at(L, 1);
	if (!unit)
		return 0;
	scene::TrackAnimSpec spec;
	if (unit->getAnimation(AnimationTrack(u16(0)), &spec)) {
		push_v2f(L, v2f(spec.min_frame, spec.max_frame));
		lua_pushnumber(L, spec.speed);
		lua_pushnumber(L, spec.blend);
		lua_pushboolean(L, spec.loop);
	} else {
		push_v2f(L, v2f(1.0f, 1.0f));
		lua_pushnumber(L, 15.0);
		lua_pushnumber(L, 0.0);
		lua_pushboolean(L, true);
	}
	return 4;
}

int ObjectRefLookMethods::l_set_animation_frame_speed(lua_State *L)
{
	UnitSAO *unit = unit_at(L, 1);
	if (!unit)
		return 0;
	if (lua_isnoneornil(L, 2)) {
		lua_pushboolean(L, false);
		return 1;
	}
	unit->setAnimationSpeed(AnimationTrack(u16(0)), readParam<float>(L, 2));
	lua_pushboolean(L, true);
	return 1;
}

int ObjectRefLookMethods::l_play_animation(lua_State *L)
{
	UnitSAO *unit = required_unit_at(L, 1);
	const AnimationTrack track = read_track_id(L, 2);
	scene::TrackAnimSpec spec;
	spec.min_frame = 0.0f;
	spec.max_frame = std::numeric_limits<f32>::infinity();
	spec.speed = 1.0f;
	spec.frame = 0.0f;
	spec.blend = 0.0f;
	spec.loop = true;
	spec.priority = 0;
	if (!lua_isnoneornil(L, 3)) {
		luaL_checktype(L, 3, LUA_TTABLE);
		number_field(L, 3, "min_frame", spec.min_frame);
		number_field(L, 3, "max_frame", spec.max_frame);
		if (spec.min_frame > spec.max_frame)
			throw LuaError("expected min_frame <= max_frame");
		number_field(L, 3, "speed", spec.speed);
		spec.frame = spec.speed >= 0.0f ? spec.min_frame : spec.max_frame;
		number_field(L, 3, "start_frame", spec.frame);
		number_field(L, 3, "blend", spec.blend);
		bool_field(L, 3, "loop", spec.loop);
		lua_getfield(L, 3, "priority");
		if (check_field_or_nil(L, -1, LUA_TNUMBER, "priority"))
			spec.priority = (u32)converter_support::to_s32(lua_tonumber(L, -1));
		lua_pop(L, 1);
	}
	if (unit)
		unit->setAnimation(track, spec);
	return 0;
}

int ObjectRefLookMethods::l_update_animation(lua_State *L)
{
	UnitSAO *unit = required_unit_at(L, 1);
	const AnimationTrack track = read_track_id(L, 2);
	if (lua_isnoneornil(L, 3))
		return 0;
	f32 speed;
	if (number_field(L, 3, "speed", speed) && unit)
		unit->setAnimationSpeed(track, speed);
	return 0;
}

int ObjectRefLookMethods::l_stop_animation(lua_State *L)
{
	UnitSAO *unit = required_unit_at(L, 1);
	if (lua_isnoneornil(L, 2)) {
		if (unit) {
			for (const auto &[track, spec] : unit->getAllAnimations())
				unit->stopAnimation(track);
		}
		return 0;
	}
	const AnimationTrack track = read_track_id(L, 2);
	if (unit)
		unit->stopAnimation(track);
	return 0;
}

int ObjectRefLookMethods::l_get_animations(lua_State *L)
{
	UnitSAO *unit = required_unit_at(L, 1);
	lua_newtable(L);
	if (!unit)
		return 1;
	for (const auto &[track, spec] : unit->getAllAnimations()) {
		push_track_id(L, track);
		lua_createtable(L, 0, 7);
		lua_pushnumber(L, spec.min_frame);
		lua_setfield(L, -2, "min_frame");
		lua_pushnumber(L, spec.max_frame);
		lua_setfield(L, -2, "max_frame");
		lua_pushnumber(L, spec.frame);
		lua_setfield(L, -2, "start_frame");
		lua_pushnumber(L, spec.speed);
		lua_setfield(L, -2, "speed");
		lua_pushnumber(L, spec.blend);
		lua_setfield(L, -2, "blend");
		lua_pushboolean(L, spec.loop);
		lua_setfield(L, -2, "loop");
		lua_pushinteger(L, (s32)spec.priority);
		lua_setfield(L, -2, "priority");
		lua_rawset(L, -3);
	}
	return 1;
}

/*
	Bones
*/

int ObjectRefLookMethods::l_set_bone_position(lua_State *L)
{
	log_deprecated(L, "Deprecated call to set_bone_position, use set_bone_override instead",
			1, true);
	UnitSAO *unit = unit_at(L, 1);
	if (!unit)
		return 0;
	const std::string bone = lua_isnoneornil(L, 2) ? "" : readParam<std::string>(L, 2);
	const v3f position = lua_isnoneornil(L, 3) ? v3f() : check_v3f(L, 3);
	const v3f rotation = lua_isnoneornil(L, 4) ? v3f() : check_v3f(L, 4);

	BoneOverride o;
	o.position.vector = position;
	o.position.absolute = true;
	o.rotation.next_radians = rotation * DEG_TO_RAD;
	o.rotation.next = rotation_quaternion(o.rotation.next_radians);
	o.rotation.absolute = true;
	unit->setBoneOverride(bone, o);
	return 0;
}

int ObjectRefLookMethods::l_get_bone_position(lua_State *L)
{
	log_deprecated(L, "Deprecated call to get_bone_position, use get_bone_override instead",
			1, true);
	UnitSAO *unit = unit_at(L, 1);
	if (!unit)
		return 0;
	const std::string bone = lua_isnoneornil(L, 2) ? "" : readParam<std::string>(L, 2);
	const BoneOverride o = unit->getBoneOverride(bone);
	push_v3f(L, o.position.vector);
	push_v3f(L, o.rotation.next_radians * RAD_TO_DEG);
	return 2;
}

int ObjectRefLookMethods::l_set_bone_override(lua_State *L)
{
	UnitSAO *unit = unit_at(L, 1);
	if (!unit)
		return 0;
	size_t len = 0;
	const char *name = luaL_checklstring(L, 2, &len);
	const std::string bone(name, len);

	BoneOverride o;
	if (!lua_isnoneornil(L, 3)) {
		lua_getfield(L, 3, "position");
		if (!lua_isnil(L, -1))
			read_override_part(L, o.position, o.position.vector, v3f());
		lua_pop(L, 1);
		lua_getfield(L, 3, "rotation");
		if (!lua_isnil(L, -1))
			read_override_part(L, o.rotation, o.rotation.next_radians, v3f());
		lua_pop(L, 1);
		lua_getfield(L, 3, "scale");
		if (!lua_isnil(L, -1))
			read_override_part(L, o.scale, o.scale.vector, v3f(1.0f, 1.0f, 1.0f));
		lua_pop(L, 1);
		o.rotation.next = rotation_quaternion(o.rotation.next_radians);
	}
	unit->setBoneOverride(bone, o);
	return 0;
}

int ObjectRefLookMethods::l_get_bone_override(lua_State *L)
{
	UnitSAO *unit = unit_at(L, 1);
	if (!unit)
		return 0;
	size_t len = 0;
	const char *name = luaL_checklstring(L, 2, &len);
	push_bone_override(L, unit->getBoneOverride(std::string(name, len)));
	return 1;
}

int ObjectRefLookMethods::l_get_bone_overrides(lua_State *L)
{
	UnitSAO *unit = unit_at(L, 1);
	if (!unit)
		return 0;
	const auto &overrides = unit->getBoneOverrides();
	lua_createtable(L, 0, (int)overrides.size());
	for (const auto &[bone, o] : overrides) {
		lua_pushlstring(L, bone.data(), bone.size());
		push_bone_override(L, o);
		lua_rawset(L, -3);
	}
	return 1;
}

/*
	Attachments
*/

int ObjectRefLookMethods::l_set_attach(lua_State *L)
{
	if (!running_env_or_report(L))
		return 0;
	ServerActiveObject *child = ObjectRef::getobject(ObjectRef::checkObject(L, 1));
	ServerActiveObject *parent = ObjectRef::getobject(ObjectRef::checkObject(L, 2));
	if (!child || !parent)
		return 0;
	if (child == parent)
		throw LuaError("ObjectRef::set_attach: attaching object to itself is not allowed.");
	const std::string bone = lua_isnoneornil(L, 3) ? "" : readParam<std::string>(L, 3);
	const v3f position = lua_isnoneornil(L, 4) ? v3f() : check_v3f(L, 4);
	const v3f rotation = lua_isnoneornil(L, 5) ? v3f() : check_v3f(L, 5);
	const bool forced_visible = !lua_isnone(L, 6) && lua_toboolean(L, 6);
	child->setAttachment(parent->getId(), bone, position, rotation, forced_visible);
	return 0;
}

int ObjectRefLookMethods::l_get_attach(lua_State *L)
{
	ServerEnvironment *env = running_env_or_report(L);
	if (!env)
		return 0;
	ServerActiveObject *object = ObjectRef::getobject(ObjectRef::checkObject(L, 1));
	if (!object)
		return 0;
	object_t parent_id = 0;
	std::string bone;
	v3f position, rotation;
	bool forced_visible = false;
	object->getAttachment(&parent_id, &bone, &position, &rotation, &forced_visible);
	if (parent_id == 0)
		return 0;
	push_object_by_id(L, env, parent_id);
	lua_pushlstring(L, bone.data(), bone.size());
	push_v3f(L, position);
	push_v3f(L, rotation);
	lua_pushboolean(L, forced_visible);
	return 5;
}

int ObjectRefLookMethods::l_get_children(lua_State *L)
{
	ServerEnvironment *env = running_env_or_report(L);
	if (!env)
		return 0;
	UnitSAO *unit = unit_at(L, 1);
	if (!unit)
		return 0;
	const std::set<object_t> &ids = unit->getAttachmentChildIds();
	lua_createtable(L, (int)ids.size(), 0);
	int i = 1;
	for (object_t id : ids) {
		push_object_by_id(L, env, id);
		lua_rawseti(L, -2, i++);
	}
	return 1;
}

int ObjectRefLookMethods::l_set_detach(lua_State *L)
{
	if (!running_env_or_report(L))
		return 0;
	ServerActiveObject *object = ObjectRef::getobject(ObjectRef::checkObject(L, 1));
	if (object)
		object->clearParentAttachment();
	return 0;
}

/*
	Observers
*/

int ObjectRefLookMethods::l_set_observers(lua_State *L)
{
	if (!running_env_or_report(L))
		return 0;
	ServerActiveObject *object = ObjectRef::getobject(ObjectRef::checkObject(L, 1));
	if (!object)
		throw LuaError("Invalid ObjectRef");
	if (lua_isnoneornil(L, 2)) {
		if (object->getObservers())
			object->setObservers(std::nullopt);
		return 0;
	}
	luaL_checktype(L, 2, LUA_TTABLE);
	std::set<std::string> names;
	lua_pushnil(L);
	while (lua_next(L, 2) != 0) {
		// A copy of the key: converting a number key in place would
		// confuse the walk.
		lua_pushvalue(L, -2);
		size_t len = 0;
		const char *name = luaL_checklstring(L, -1, &len);
		if (!is_valid_player_name(std::string_view(name, len)))
			throw LuaError("Observer name is not a valid player name");
		if (!lua_toboolean(L, -2))
			throw LuaError("Values in the `observers` table need to be true");
		names.emplace(name, len);
		lua_pop(L, 2);
	}
	if (object->getType() == ACTIVEOBJECT_TYPE_PLAYER) {
		auto *sao = dynamic_cast<PlayerSAO *>(object);
		if (sao && sao->getPlayer())
			names.insert(sao->getPlayer()->getName());
	}
	object->setObservers(std::move(names));
	return 0;
}

int ObjectRefLookMethods::l_get_observers(lua_State *L)
{
	ServerActiveObject *object = ObjectRef::getobject(ObjectRef::checkObject(L, 1));
	if (!object)
		throw LuaError("invalid ObjectRef");
	push_name_set(L, object->getObservers());
	return 1;
}

int ObjectRefLookMethods::l_get_effective_observers(lua_State *L)
{
	ServerActiveObject *object = ObjectRef::getobject(ObjectRef::checkObject(L, 1));
	if (!object)
		throw LuaError("invalid ObjectRef");
	push_name_set(L, object->recalculateEffectiveObservers());
	return 1;
}

#define METHOD(name) {#name, ObjectRefLookMethods::l_##name}

const luaL_Reg ObjectRefLookMethods::methods[] = {
	METHOD(set_animation),
	METHOD(get_animation),
	METHOD(set_animation_frame_speed),
	METHOD(play_animation),
	METHOD(update_animation),
	METHOD(stop_animation),
	METHOD(get_animations),
	METHOD(set_bone_position),
	METHOD(get_bone_position),
	METHOD(set_bone_override),
	METHOD(get_bone_override),
	METHOD(get_bone_overrides),
	METHOD(set_attach),
	METHOD(get_attach),
	METHOD(get_children),
	METHOD(set_detach),
	METHOD(set_observers),
	METHOD(get_observers),
	METHOD(get_effective_observers),
	METHOD(set_physics_override),
	METHOD(get_physics_override),
	METHOD(hud_add),
	METHOD(hud_remove),
	METHOD(hud_change),
	METHOD(hud_get),
	METHOD(hud_get_all),
	METHOD(hud_set_flags),
	METHOD(hud_get_flags),
	METHOD(hud_set_hotbar_itemcount),
	METHOD(hud_get_hotbar_itemcount),
	METHOD(hud_set_hotbar_image),
	METHOD(hud_get_hotbar_image),
	METHOD(hud_set_hotbar_selected_image),
	METHOD(hud_get_hotbar_selected_image),
	{nullptr, nullptr},
};

#undef METHOD

void ObjectRefLookMethods::Register(lua_State *L)
{
	ObjectRef::addMethods(L, methods);
}
