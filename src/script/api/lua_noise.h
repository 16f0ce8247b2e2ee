// The Lua classes "ValueNoise" (fractal value noise at single points) and
// "ValueNoiseMap" (the same noise over a fixed grid, computed in one call
// into a buffer that is reused for the object's life). Both travel into
// other Lua states as copies of their parameters, seed and size.
#pragma once

#include <memory>

#include "base/settings/noise_params.h"
#include "base/system/types.h"
#include "engine/core/vector3d.h"
#include "script/lua/mod_api_base.h"

class Noise;

class LuaValueNoise : public ModApiBase
{
public:
	static constexpr const char *className = "ValueNoise";

	explicit LuaValueNoise(const NoiseParams &params) : m_params(params) {}

	// Pushes a new object over the parameters.
	static void create(lua_State *L, const NoiseParams &params);
	// The class, its global constructor and its pack hooks.
	static void Register(lua_State *L);

private:
	static int create_object(lua_State *L);
	static int l_get_2d(lua_State *L);
	static int l_get_3d(lua_State *L);

	static void *packIn(lua_State *L, int idx);
	static void packOut(lua_State *L, void *ptr);

	NoiseParams m_params;
};

class LuaValueNoiseMap : public ModApiBase
{
public:
	static constexpr const char *className = "ValueNoiseMap";
	// Grids beyond this many points are refused before anything is
	// allocated: two float buffers of this size are already 512 MiB.
	static constexpr u64 MAX_POINTS = u64(1) << 26;

	// Throws LuaError with the noise's text for parameters or sizes the
	// noise cannot hold.
	LuaValueNoiseMap(const NoiseParams &params, s32 seed, v3s16 size);
	~LuaValueNoiseMap();

	// Pushes a new map; LuaError as the constructor.
	static void create(lua_State *L, const NoiseParams &params, s32 seed, v3s16 size);
	static void Register(lua_State *L);

	Noise *getNoise() { return m_noise.get(); }

private:
	static int create_object(lua_State *L);
	static int l_get_2d_map(lua_State *L);
	static int l_get_2d_map_flat(lua_State *L);
	static int l_calc_2d_map(lua_State *L);
	static int l_get_3d_map(lua_State *L);
	static int l_get_3d_map_flat(lua_State *L);
	static int l_calc_3d_map(lua_State *L);
	static int l_get_map_slice(lua_State *L);

	static void *packIn(lua_State *L, int idx);
	static void packOut(lua_State *L, void *ptr);

	std::unique_ptr<Noise> m_noise;
};
