#include "script/convert/lua_particle_params.h"

#include <cstring>

#include "base/system/exceptions.h"
#include "script/convert/converter_support.h"
#include "script/convert/tile_converters.h"
#include "script/convert/value_readers.h"

using namespace ParticleParamTypes;
using converter_support::absolute_index;
using converter_support::to_f32;
using converter_support::to_s64;

namespace
{

struct EnumName
{
	u8 value;
	const char *name;
};

template <typename E>
void read_enum(lua_State *L, E &ret, const EnumName *opts, const char *error)
{
	const int index = lua_gettop(L);
	if (lua_isnil(L, index))
		return;
	luaL_checktype(L, index, LUA_TSTRING);
	size_t len = 0;
	const char *s = lua_tolstring(L, index, &len);
	for (const EnumName *o = opts; o->name; o++) {
		if (std::strlen(o->name) == len && std::memcmp(o->name, s, len) == 0) {
			ret = static_cast<E>(o->value);
			return;
		}
	}
	throw LuaError(error);
}

// Single values at the top of the stack; nil keeps the target.
void read_single(lua_State *L, f32 &v)
{
	if (!lua_isnil(L, -1))
		v = to_f32(lua_tonumber(L, -1));
}

void read_single(lua_State *L, v2f &v)
{
	if (lua_isnil(L, -1))
		return;
	if (lua_type(L, -1) == LUA_TNUMBER) {
		const f32 n = to_f32(lua_tonumber(L, -1));
		v = v2f(n, n);
	} else {
		v = check_v2f(L, -1);
	}
}

void read_single(lua_State *L, v3f &v)
{
	if (lua_isnil(L, -1))
		return;
	if (lua_type(L, -1) == LUA_TNUMBER) {
		const f32 n = to_f32(lua_tonumber(L, -1));
		v = v3f(n, n, n);
	} else {
		v = check_v3f(L, -1);
	}
}

template <typename T, size_t N>
void read_value(lua_State *L, Parameter<T, N> &p)
{
	read_single(L, p.val);
}

template <typename T, size_t N>
void read_value(lua_State *L, VectorParameter<T, N> &p)
{
	read_single(L, p.val);
}

template <typename P>
void read_value(lua_State *L, RangedParameter<P> &p)
{
	LuaParticleParams::readLuaValue(L, p);
}

// The plain field of a tween: a single value, or for a range the range
// reader with the older min/max fields as its fallback.
template <typename P>
void read_plain(lua_State *L, int table, const char *name, P &start)
{
	lua_getfield(L, table, name);
	read_value(L, start);
	lua_pop(L, 1);
}

template <typename P>
void read_plain(lua_State *L, int table, const char *name, RangedParameter<P> &start)
{
	lua_getfield(L, table, name);
	if (!lua_isnil(L, -1)) {
		LuaParticleParams::readLuaValue(L, start);
		lua_pop(L, 1);
	} else {
		lua_pop(L, 1);
		LuaParticleParams::readLegacyValue(L, name, start);
	}
}

} // namespace

namespace LuaParticleParams
{

void readLuaValue(lua_State *L, BlendMode &ret)
{
	static const EnumName opts[] = {
		{(u8)BlendMode::alpha, "alpha"},
		{(u8)BlendMode::add, "add"},
		{(u8)BlendMode::sub, "sub"},
		{(u8)BlendMode::screen, "screen"},
		{(u8)BlendMode::clip, "clip"},
		{0, nullptr},
	};
	read_enum(L, ret, opts,
			"blend mode must be one of ('alpha', 'clip', 'add', 'sub', 'screen')");
}

void readLuaValue(lua_State *L, AttractorKind &ret)
{
	static const EnumName opts[] = {
		{(u8)AttractorKind::none, "none"},
		{(u8)AttractorKind::point, "point"},
		{(u8)AttractorKind::line, "line"},
		{(u8)AttractorKind::plane, "plane"},
		{0, nullptr},
	};
	read_enum(L, ret, opts,
			"attractor kind must be one of ('none', 'point', 'line', 'plane')");
}

void readLuaValue(lua_State *L, TweenStyle &ret)
{
	static const EnumName opts[] = {
		{(u8)TweenStyle::fwd, "fwd"},
		{(u8)TweenStyle::rev, "rev"},
		{(u8)TweenStyle::pulse, "pulse"},
		{(u8)TweenStyle::flicker, "flicker"},
		{0, nullptr},
	};
	read_enum(L, ret, opts, "tween style must be one of ('fwd', 'rev', 'pulse', 'flicker')");
}

template <typename P>
void readLuaValue(lua_State *L, RangedParameter<P> &field)
{
	const int value = lua_gettop(L);
	if (lua_isnil(L, value))
		return;
	if (lua_istable(L, value)) {
		lua_getfield(L, value, "min");
		if (!lua_isnil(L, -1)) {
			read_single(L, field.min.val);
			lua_getfield(L, value, "max");
			read_single(L, field.max.val);
			lua_getfield(L, value, "bias");
			if (!lua_isnil(L, -1))
				field.bias = to_f32(lua_tonumber(L, -1));
			lua_settop(L, value);
			return;
		}
		lua_pop(L, 1);
	}
	read_single(L, field.min.val);
	field.max.val = field.min.val;
}

template <typename P>
void readLegacyValue(lua_State *L, const char *name, RangedParameter<P> &field)
{
	const int table = lua_gettop(L);
	lua_getfield(L, table, (std::string("min") + name).c_str());
	read_single(L, field.min.val);
	lua_getfield(L, table, (std::string("max") + name).c_str());
	read_single(L, field.max.val);
	lua_settop(L, table);
}

template <typename P>
void readTweenTable(lua_State *L, const char *name, TweenedParameter<P> &field)
{
	const int table = lua_gettop(L);
	lua_getfield(L, table, (std::string(name) + "_tween").c_str());
	if (lua_istable(L, -1)) {
		const int t = lua_gettop(L);
		lua_rawgeti(L, t, 1);
		read_value(L, field.start);
		lua_pop(L, 1);
		lua_rawgeti(L, t, (int)lua_objlen(L, t));
		read_value(L, field.end);
		lua_pop(L, 1);
		lua_getfield(L, t, "style");
		readLuaValue(L, field.style);
		lua_pop(L, 1);
		lua_getfield(L, t, "reps");
		if (!lua_isnil(L, -1))
			field.reps = static_cast<u16>(to_s64(lua_tonumber(L, -1)));
		lua_pop(L, 1);
		lua_getfield(L, t, "start");
		if (!lua_isnil(L, -1))
			field.beginning = to_f32(lua_tonumber(L, -1));
		lua_settop(L, table);
		return;
	}
	lua_pop(L, 1);
	read_plain(L, table, name, field.start);
	field.end = field.start;
}

void readTexValue(lua_State *L, ServerParticleTexture &tex)
{
	const int value = lua_gettop(L);
	tex.animated = false;
	if (lua_type(L, value) == LUA_TSTRING || lua_type(L, value) == LUA_TNUMBER) {
		size_t len = 0;
		const char *s = lua_tolstring(L, value, &len);
		tex.string.assign(s, len);
		return;
	}
	luaL_checktype(L, value, LUA_TTABLE);

	lua_getfield(L, value, "name");
	size_t len = 0;
	const char *s = luaL_checklstring(L, lua_gettop(L), &len);
	tex.string.assign(s, len);
	lua_pop(L, 1);

	lua_getfield(L, value, "animation");
	if (!lua_isnil(L, -1)) {
		tex.animated = true;
		tex.animation = read_animation_definition(L, -1);
	}
	lua_pop(L, 1);

	lua_getfield(L, value, "blend");
	readLuaValue(L, tex.blendmode);
	lua_pop(L, 1);

	readTweenTable(L, "alpha", tex.alpha);
	readTweenTable(L, "scale", tex.scale);
	lua_settop(L, value);
}

template void readLuaValue(lua_State *, f32Range &);
template void readLuaValue(lua_State *, v3fRange &);
template void readLegacyValue(lua_State *, const char *, f32Range &);
template void readLegacyValue(lua_State *, const char *, v3fRange &);
template void readTweenTable(lua_State *, const char *, f32Tween &);
template void readTweenTable(lua_State *, const char *, v2fTween &);
template void readTweenTable(lua_State *, const char *, v3fTween &);
template void readTweenTable(lua_State *, const char *, f32RangeTween &);
template void readTweenTable(lua_State *, const char *, v3fRangeTween &);

} // namespace LuaParticleParams
