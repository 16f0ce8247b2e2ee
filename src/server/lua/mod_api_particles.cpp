#include "server/lua/mod_api_particles.h"

#include <cmath>
#include <string>

#include "script/convert/converter_support.h"
#include "script/convert/field_getters.h"
#include "script/convert/lua_particle_params.h"
#include "script/convert/record_converters.h"
#include "script/convert/tile_converters.h"
#include "script/convert/value_readers.h"
#include "script/lua/object_ref.h"
#include "script/lua/script_errors.h"
#include "server/core/server.h"
#include "server/world/serverenvironment.h"
#include "world/common/serveractiveobject.h"

using namespace ParticleParamTypes;
using converter_support::to_f32;
using converter_support::to_s64;

namespace
{

// The message's count field for the texture pool is 16 bits wide.
constexpr size_t MAX_TEXPOOL = 0xFFFF;

// The id of the object a field of the table at the top names: 0 when the
// field is nil or its object is being removed or deactivated.
u16 read_object_field(lua_State *L, const char *name)
{
	lua_getfield(L, -1, name);
	u16 id = 0;
	if (!lua_isnil(L, -1)) {
		ObjectRef *ref = ObjectRef::checkObject(L, lua_gettop(L));
		if (ServerActiveObject *obj = ObjectRef::getobject(ref))
			id = obj->getId();
	}
	lua_pop(L, 1);
	return id;
}

// A field of the table at the top read with the reader for the value on top.
template <typename T>
void read_field(lua_State *L, const char *name, T &target)
{
	lua_getfield(L, -1, name);
	LuaParticleParams::readLuaValue(L, target);
	lua_pop(L, 1);
}

// A vector field of the table at the top, read when it is a table; true
// when it was.
bool read_v3f_field(lua_State *L, const char *name, v3f &target)
{
	lua_getfield(L, -1, name);
	const bool is_table = lua_istable(L, -1);
	if (is_table)
		target = check_v3f(L, -1);
	lua_pop(L, 1);
	return is_table;
}

// Fields a particle and a spawner share: texture, animation, node.
void read_texture_field(lua_State *L, ServerParticleTexture &texture)
{
	lua_getfield(L, -1, "texture");
	if (!lua_isnil(L, -1))
		LuaParticleParams::readTexValue(L, texture);
	lua_pop(L, 1);
}

void read_animation_field(lua_State *L, TileAnimationParams &animation)
{
	lua_getfield(L, -1, "animation");
	animation = read_animation_definition(L, -1);
	lua_pop(L, 1);
}

void read_node_fields(lua_State *L, ParticleCommon &p)
{
	lua_getfield(L, -1, "node");
	if (lua_istable(L, -1))
		p.node = readnode(L, -1);
	lua_pop(L, 1);
	getintfield(L, -1, "node_tile", p.node_tile);
}

f32 check_f32(lua_State *L, int index)
{
	return to_f32(luaL_checknumber(L, index));
}

} // namespace

void ModApiParticles::Initialize(lua_State *L, int top)
{
	registerFunction(L, "add_particle", l_add_particle, top);
	registerFunction(L, "add_particlespawner", l_add_particlespawner, top);
	registerFunction(L, "delete_particlespawner", l_delete_particlespawner, top);
}

void ModApiParticles::readParticle(lua_State *L, ParticleParameters &p,
		std::string &playername)
{
	const int argc = lua_gettop(L);
	if (argc > 1) {
		log_deprecated(L, "Deprecated add_particle call with individual parameters "
				"instead of definition");
		p.pos = check_v3f(L, 1);
		p.vel = check_v3f(L, 2);
		p.acc = check_v3f(L, 3);
		p.expirationtime = check_f32(L, 4);
		p.size = check_f32(L, 5);
		p.collisiondetection = lua_toboolean(L, 6);
		p.texture.string = luaL_checkstring(L, 7);
		if (argc == 8)
			playername = luaL_checkstring(L, 8);
		return;
	}
	if (!lua_istable(L, 1))
		return;

	lua_settop(L, 1);
	read_v3f_field(L, "pos", p.pos);
	if (read_v3f_field(L, "vel", p.vel))
		log_deprecated(L, "The use of vel is deprecated. Use velocity instead");
	read_v3f_field(L, "velocity", p.vel);
	if (read_v3f_field(L, "acc", p.acc))
		log_deprecated(L, "The use of acc is deprecated. Use acceleration instead");
	read_v3f_field(L, "acceleration", p.acc);
	getfloatfield(L, 1, "expirationtime", p.expirationtime);
	getfloatfield(L, 1, "size", p.size);
	getboolfield(L, 1, "collisiondetection", p.collisiondetection);
	getboolfield(L, 1, "collision_removal", p.collision_removal);
	getboolfield(L, 1, "object_collision", p.object_collision);
	getboolfield(L, 1, "vertical", p.vertical);
	read_animation_field(L, p.animation);
	read_texture_field(L, p.texture);
	getintfield(L, 1, "glow", p.glow);
	read_node_fields(L, p);
	getstringfield(L, 1, "playername", playername);
	read_v3f_field(L, "drag", p.drag);
	read_field(L, "jitter", p.jitter);
	read_field(L, "bounce", p.bounce);
}

void ModApiParticles::readSpawner(lua_State *L, ParticleSpawnerParameters &p,
		std::string &playername, std::string &exclude_player, u16 &attached_id)
{
	attached_id = 0;
	const int argc = lua_gettop(L);
	if (argc >= 2) {
		log_deprecated(L, "Deprecated add_particlespawner call with individual parameters "
				"instead of definition");
		p.amount = static_cast<u16>(to_s64(luaL_checknumber(L, 1)));
		p.time = check_f32(L, 2);
		v3fRangeTween *vectors[] = {&p.pos, &p.vel, &p.acc};
		for (int i = 0; i < 3; i++) {
			const v3f min = check_v3f(L, 3 + 2 * i);
			const v3f max = check_v3f(L, 4 + 2 * i);
			*vectors[i] = v3fRangeTween(v3fRange(min, max));
		}
		f32RangeTween *numbers[] = {&p.exptime, &p.size};
		for (int i = 0; i < 2; i++) {
			const f32 min = check_f32(L, 9 + 2 * i);
			const f32 max = check_f32(L, 10 + 2 * i);
			*numbers[i] = f32RangeTween(f32Range(min, max));
		}
		p.collisiondetection = lua_toboolean(L, 13);
		p.texture.string = luaL_checkstring(L, 14);
		if (argc == 15)
			playername = luaL_checkstring(L, 15);
		return;
	}
	if (!lua_istable(L, 1))
		return;

	lua_settop(L, 1);
	getintfield(L, 1, "amount", p.amount);
	getfloatfield(L, 1, "time", p.time);
	LuaParticleParams::readTweenTable(L, "pos", p.pos);
	LuaParticleParams::readTweenTable(L, "vel", p.vel);
	LuaParticleParams::readTweenTable(L, "acc", p.acc);
	LuaParticleParams::readTweenTable(L, "size", p.size);
	LuaParticleParams::readTweenTable(L, "exptime", p.exptime);
	LuaParticleParams::readTweenTable(L, "drag", p.drag);
	LuaParticleParams::readTweenTable(L, "jitter", p.jitter);
	LuaParticleParams::readTweenTable(L, "bounce", p.bounce);

	lua_getfield(L, 1, "attract");
	if (!lua_isnil(L, -1)) {
		luaL_checktype(L, -1, LUA_TTABLE);
		read_field(L, "kind", p.attractor_kind);
		lua_getfield(L, -1, "die_on_contact");
		if (!lua_isnil(L, -1))
			p.attractor_die_on_contact = lua_toboolean(L, -1);
		lua_pop(L, 1);
		if (p.attractor_kind != AttractorKind::none) {
			LuaParticleParams::readTweenTable(L, "strength", p.attractor_strength);
			LuaParticleParams::readTweenTable(L, "origin", p.attractor_origin);
			p.attractor_origin_attached = read_object_field(L, "origin_attached");
			if (p.attractor_kind != AttractorKind::point) {
				LuaParticleParams::readTweenTable(L, "direction", p.attractor_direction);
				p.attractor_direction_attached = read_object_field(L, "direction_attached");
			}
		}
	} else {
		p.attractor_kind = AttractorKind::none;
	}
	lua_pop(L, 1);

	LuaParticleParams::readTweenTable(L, "radius", p.radius);
	getboolfield(L, 1, "collisiondetection", p.collisiondetection);
	getboolfield(L, 1, "collision_removal", p.collision_removal);
	getboolfield(L, 1, "object_collision", p.object_collision);
	read_animation_field(L, p.animation);
	attached_id = read_object_field(L, "attached");
	read_texture_field(L, p.texture);
	getboolfield(L, 1, "vertical", p.vertical);
	getintfield(L, 1, "glow", p.glow);

	lua_getfield(L, 1, "texpool");
	if (lua_istable(L, -1)) {
		const int pool = lua_gettop(L);
		const size_t count = lua_objlen(L, pool);
		if (count > MAX_TEXPOOL)
			throw LuaError("particle spawner 'texpool' holds " + std::to_string(count) +
					" textures, at most " + std::to_string(MAX_TEXPOOL) + " fit");
		p.texpool.reserve(count);
		for (size_t i = 1; i <= count; i++) {
			lua_rawgeti(L, pool, (int)i);
			p.texpool.emplace_back();
			LuaParticleParams::readTexValue(L, p.texpool.back());
			lua_pop(L, 1);
		}
	}
	lua_pop(L, 1);
	read_node_fields(L, p);
	getstringfield(L, 1, "playername", playername);
	getstringfield(L, 1, "exclude_player", exclude_player);
}

int ModApiParticles::l_add_particle(lua_State *L)
{
	ParticleParameters p;
	std::string playername;
	readParticle(L, p, playername);
	// While the mods load there is no one to show it to.
	if (!getEnv(L))
		return 0;
	getServer(L)->spawnParticle(playername, p);
	return 0;
}

int ModApiParticles::l_add_particlespawner(lua_State *L)
{
	ParticleSpawnerParameters p;
	std::string playername, exclude_player;
	u16 attached_id = 0;
	readSpawner(L, p, playername, exclude_player, attached_id);
	// NaN never compares below 0 and would make a spawner that never ends.
	if (!(p.time >= 0.0f))
		throw LuaError("particle spawner 'time' must be >= 0");

	auto *env = dynamic_cast<ServerEnvironment *>(getEnv(L));
	if (!env) {
		lua_pushnumber(L, 4294967295.0);
		return 1;
	}
	const u32 id = attached_id != 0 ? env->addParticleSpawner(p.time, attached_id) :
			env->addParticleSpawner(p.time);
	getServer(L)->SendAddParticleSpawner(playername, exclude_player, p, attached_id, id);
	lua_pushnumber(L, id);
	return 1;
}

int ModApiParticles::l_delete_particlespawner(lua_State *L)
{
	const u32 id = static_cast<u32>(to_s64(luaL_checknumber(L, 1)));
	std::string playername;
	if (lua_gettop(L) == 2)
		playername = luaL_checkstring(L, 2);
	getServer(L)->deleteParticleSpawner(playername, id);
	return 0;
}
