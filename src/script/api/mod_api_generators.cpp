#include "script/api/mod_api_generators.h"

#include "script/api/lua_noise.h"
#include "script/api/lua_random.h"

void register_generator_classes(lua_State *L)
{
	LuaValueNoise::Register(L);
	LuaValueNoiseMap::Register(L);
	LuaPseudoRandom::Register(L);
	LuaPcgRandom::Register(L);
	LuaSecureRandom::Register(L);
}

void register_generator_classes_async(lua_State *L, int)
{
	register_generator_classes(L);
}
