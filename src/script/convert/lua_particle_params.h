// Readers that turn the Lua values of a particle or particle spawner
// definition into the particle parameter records, shared by the server's
// particle functions and the client-side ones so that one definition table
// means the same on both sides.
//
// Each reader works on the value at the top of the stack (enumerations,
// ranges, textures) or on the definition table at the top (tweens and the
// older min/max fields, which take a field name), and leaves the stack as it
// found it. An error ends the whole native call, stack and all, so nothing is
// put back on that way: unwinding a Lua error must not touch the stack that
// carries its message. An absent field keeps what the target held.
#pragma once

#include "script/lua/script_types.h"
#include "world/objects/particles.h"

namespace LuaParticleParams
{

// A string naming one of the enumeration's values; nil keeps the target.
// Another string raises LuaError with the enumeration's list of names; a
// value that is no string (a number too) raises the Lua type error.
void readLuaValue(lua_State *L, ParticleParamTypes::BlendMode &ret);
void readLuaValue(lua_State *L, ParticleParamTypes::AttractorKind &ret);
void readLuaValue(lua_State *L, ParticleParamTypes::TweenStyle &ret);

// A range: a table with `min` (and optional `max`, `bias`), or one value
// for both ends, the bias kept. Defined for the f32 and v3f ranges.
template <typename P>
void readLuaValue(lua_State *L, ParticleParamTypes::RangedParameter<P> &field);

// The older `min<name>` / `max<name>` fields of the definition table.
template <typename P>
void readLegacyValue(lua_State *L, const char *name,
		ParticleParamTypes::RangedParameter<P> &field);

// `<name>_tween` (a list of start ... end with optional style, reps and
// start), else the plain `<name>` field (and for ranges the older min/max
// fields), whose value becomes both start and end. Defined for the f32,
// v2f and v3f parameters and the f32 and v3f ranges.
template <typename P>
void readTweenTable(lua_State *L, const char *name,
		ParticleParamTypes::TweenedParameter<P> &field);

// A texture name, or a table {name, animation, blend, alpha(_tween),
// scale(_tween)}; the animated flag is cleared first.
void readTexValue(lua_State *L, ServerParticleTexture &tex);

} // namespace LuaParticleParams
