#include "script/lua/mapgen_converters.h"

#include "base/settings/noise_params.h"
#include "script/lua/converter_support.h"
#include "script/lua/definition_support.h"
#include "script/lua/field_getters.h"
#include "script/lua/value_converters.h"

using namespace converter_support;

bool read_noiseparams(lua_State *L, int index, NoiseParams *np)
{
	index = absolute_index(L, index);
	if (!lua_istable(L, index))
		return false;
	definition_support::StackRestore restore(L);

	getfloatfield(L, index, "offset", np->offset);
	getfloatfield(L, index, "scale", np->scale);
	getfloatfield(L, index, "persist", np->persist);
	getfloatfield(L, index, "persistence", np->persist);
	getfloatfield(L, index, "lacunarity", np->lacunarity);
	getintfield(L, index, "seed", np->seed);
	getintfield(L, index, "octaves", np->octaves);

	u32 flags = 0;
	if (!getflagsfield(L, index, "flags", flagdesc_noiseparams, &flags, nullptr))
		flags = NOISE_FLAG_DEFAULTS;
	np->flags = flags;

	lua_getfield(L, index, "spread");
	const v3d spread = read_v3d(L, -1);
	lua_pop(L, 1);
	np->spread = v3f(to_f32(spread.X), to_f32(spread.Y), to_f32(spread.Z));
	return true;
}

void push_noiseparams(lua_State *L, const NoiseParams *np)
{
	lua_newtable(L);
	setfloatfield(L, -1, "offset", np->offset);
	setfloatfield(L, -1, "scale", np->scale);
	setfloatfield(L, -1, "persist", np->persist);
	setfloatfield(L, -1, "persistence", np->persist);
	setfloatfield(L, -1, "lacunarity", np->lacunarity);
	lua_pushinteger(L, np->seed);
	lua_setfield(L, -2, "seed");
	lua_pushinteger(L, np->octaves);
	lua_setfield(L, -2, "octaves");
	push_flags_string(L, flagdesc_noiseparams, np->flags, np->flags);
	lua_setfield(L, -2, "flags");
	push_v3f(L, np->spread);
	lua_setfield(L, -2, "spread");
}
