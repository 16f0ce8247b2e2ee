#include "script/api/lua_noise.h"

#include <cmath>

#include "base/system/exceptions.h"
#include "mapgen/noise.h"
#include "script/api/lua_random.h"
#include "script/convert/mapgen_converters.h"
#include "script/convert/value_readers.h"
#include "script/lua/userdata_box.h"
#include "script/lua/value_packer.h"

namespace
{

// Rounded half away from zero, kept as the low 16 bits; non-finite values
// are refused rather than converted without meaning.
s16 round_to_s16(lua_State *L, double d)
{
	if (!std::isfinite(d))
		throw LuaError("Invalid number value (NaN or infinity)");
	const double r = std::round(d);
	const double m = std::fmod(r, 65536.0);
	return (s16)(u16)(s32)(m < 0 ? m + 65536.0 : m);
}

v3s16 read_rounded_v3s16(lua_State *L, int idx)
{
	const v3d v = read_v3d(L, idx);
	return v3s16(round_to_s16(L, v.X), round_to_s16(L, v.Y), round_to_s16(L, v.Z));
}

// The table the flat variants fill: argument idx when it is a table, else a
// new one with room for count entries.
void push_target_table(lua_State *L, int idx, u32 count)
{
	if (lua_istable(L, idx))
		lua_pushvalue(L, idx);
	else
		lua_createtable(L, (int)count, 0);
}

void write_flat(lua_State *L, const float *values, u32 count)
{
	for (u32 i = 0; i < count; i++) {
		lua_pushnumber(L, values[i]);
		lua_rawseti(L, -2, (int)(i + 1));
	}
}

// Pushes sy rows of sx values read in order from *values, which advances.
void push_rows(lua_State *L, const float *&values, u32 sx, u32 sy)
{
	lua_createtable(L, (int)sy, 0);
	for (u32 y = 0; y < sy; y++) {
		lua_createtable(L, (int)sx, 0);
		for (u32 x = 0; x < sx; x++) {
			lua_pushnumber(L, *values++);
			lua_rawseti(L, -2, (int)(x + 1));
		}
		lua_rawseti(L, -2, (int)(y + 1));
	}
}

struct PackedNoiseMap
{
	NoiseParams params;
	s32 seed;
	s16 size[3];
};

} // namespace

// A method table entry for an old name that warns and runs the new one.
#define DEPRECATED_ALIAS(good, bad, fn) \
	{bad, [](lua_State *L) { return l_deprecated_function(L, good, bad, fn); }}

// ValueNoise

void LuaValueNoise::create(lua_State *L, const NoiseParams &params)
{
	LuaValueNoise **block = push_userdata_box<LuaValueNoise>(L);
	*block = new LuaValueNoise(params);
}

int LuaValueNoise::create_object(lua_State *L)
{
	NoiseParams params;
	if (!read_noiseparams(L, 1, &params)) {
		params.seed = (s32)(u32)check_wrapped_integer(L, 1);
		params.octaves = (u16)check_wrapped_integer(L, 2);
		params.persist = readParam<float>(L, 3);
		const float spread = readParam<float>(L, 4);
		params.spread = v3f(spread, spread, spread);
	}
	create(L, params);
	return 1;
}

int LuaValueNoise::l_get_2d(lua_State *L)
{
	LuaValueNoise *o = check_userdata_box<LuaValueNoise>(L, 1);
	const v2f p = check_v2f(L, 2);
	lua_pushnumber(L, NoiseFractal2D(&o->m_params, p.X, p.Y, 0));
	return 1;
}

int LuaValueNoise::l_get_3d(lua_State *L)
{
	LuaValueNoise *o = check_userdata_box<LuaValueNoise>(L, 1);
	const v3f p = check_v3f(L, 2);
	lua_pushnumber(L, NoiseFractal3D(&o->m_params, p.X, p.Y, p.Z, 0));
	return 1;
}

void *LuaValueNoise::packIn(lua_State *L, int idx)
{
	return new NoiseParams(check_userdata_box<LuaValueNoise>(L, idx)->m_params);
}

void LuaValueNoise::packOut(lua_State *L, void *ptr)
{
	std::unique_ptr<NoiseParams> params(static_cast<NoiseParams *>(ptr));
	if (L)
		create(L, *params);
}

void LuaValueNoise::Register(lua_State *L)
{
	static const luaL_Reg methods[] = {
		{"get_2d", l_get_2d},
		DEPRECATED_ALIAS("get_2d", "get2d", l_get_2d),
		{"get_3d", l_get_3d},
		DEPRECATED_ALIAS("get_3d", "get3d", l_get_3d),
		{nullptr, nullptr},
	};
	static const luaL_Reg metamethods[] = {
		{"__gc", gc_userdata_box<LuaValueNoise>},
		{nullptr, nullptr},
	};
	registerClass<LuaValueNoise>(L, methods, metamethods);
	lua_register(L, className, create_object);
	script_register_packer(L, className, packIn, packOut);
}

// ValueNoiseMap

LuaValueNoiseMap::LuaValueNoiseMap(const NoiseParams &params, s32 seed, v3s16 size)
{
	// Sizes travel as signed 16-bit values; a negative one would become a
	// size above four billion once widened, so it is refused here, as is a
	// grid too large to hold, before anything is allocated.
	if (size.X < 0 || size.Y < 0 || size.Z < 0)
		throw LuaError(InvalidNoiseParamsException().what());
	const u32 sx = size.X ? size.X : 1;
	const u32 sy = size.Y ? size.Y : 1;
	const u32 sz = size.Z ? size.Z : 1;
	if ((u64)sx * sy * sz > MAX_POINTS)
		throw LuaError(InvalidNoiseParamsException().what());
	try {
		m_noise = std::make_unique<Noise>(&params, seed, sx, sy, sz);
	} catch (const InvalidNoiseParamsException &e) {
		throw LuaError(e.what());
	}
}

LuaValueNoiseMap::~LuaValueNoiseMap() = default;

void LuaValueNoiseMap::create(lua_State *L, const NoiseParams &params, s32 seed,
		v3s16 size)
{
	LuaValueNoiseMap **block = push_userdata_box<LuaValueNoiseMap>(L);
	*block = new LuaValueNoiseMap(params, seed, size);
}

int LuaValueNoiseMap::create_object(lua_State *L)
{
	NoiseParams params;
	if (!read_noiseparams(L, 1, &params))
		return 0;
	create(L, params, 0, read_rounded_v3s16(L, 2));
	return 1;
}

int LuaValueNoiseMap::l_get_2d_map(lua_State *L)
{
	Noise *n = check_userdata_box<LuaValueNoiseMap>(L, 1)->m_noise.get();
	const v2f p = check_v2f(L, 2);
	const float *values = n->noiseMap2D(p.X, p.Y);
	push_rows(L, values, n->sx, n->sy);
	return 1;
}

int LuaValueNoiseMap::l_get_2d_map_flat(lua_State *L)
{
	Noise *n = check_userdata_box<LuaValueNoiseMap>(L, 1)->m_noise.get();
	const v2f p = check_v2f(L, 2);
	n->noiseMap2D(p.X, p.Y);
	const u32 count = n->sx * n->sy;
	push_target_table(L, 3, count);
	write_flat(L, n->result, count);
	return 1;
}

int LuaValueNoiseMap::l_calc_2d_map(lua_State *L)
{
	Noise *n = check_userdata_box<LuaValueNoiseMap>(L, 1)->m_noise.get();
	const v2f p = check_v2f(L, 2);
	n->noiseMap2D(p.X, p.Y);
	return 0;
}

int LuaValueNoiseMap::l_get_3d_map(lua_State *L)
{
	Noise *n = check_userdata_box<LuaValueNoiseMap>(L, 1)->m_noise.get();
	const v3f p = check_v3f(L, 2);
	if (n->sz < 2)
		return 0;
	const float *values = n->noiseMap3D(p.X, p.Y, p.Z);
	lua_createtable(L, (int)n->sz, 0);
	for (u32 z = 0; z < n->sz; z++) {
		push_rows(L, values, n->sx, n->sy);
		lua_rawseti(L, -2, (int)(z + 1));
	}
	return 1;
}

int LuaValueNoiseMap::l_get_3d_map_flat(lua_State *L)
{
	Noise *n = check_userdata_box<LuaValueNoiseMap>(L, 1)->m_noise.get();
	const v3f p = check_v3f(L, 2);
	if (n->sz < 2)
		return 0;
	n->noiseMap3D(p.X, p.Y, p.Z);
	const u32 count = n->sx * n->sy * n->sz;
	push_target_table(L, 3, count);
	write_flat(L, n->result, count);
	return 1;
}

int LuaValueNoiseMap::l_calc_3d_map(lua_State *L)
{
	Noise *n = check_userdata_box<LuaValueNoiseMap>(L, 1)->m_noise.get();
	const v3f p = check_v3f(L, 2);
	if (n->sz >= 2)
		n->noiseMap3D(p.X, p.Y, p.Z);
	return 0;
}

int LuaValueNoiseMap::l_get_map_slice(lua_State *L)
{
	Noise *n = check_userdata_box<LuaValueNoiseMap>(L, 1)->m_noise.get();
	const v3s16 offset = read_rounded_v3s16(L, 2);
	const v3s16 size = read_rounded_v3s16(L, 3);
	if (lua_istable(L, 4))
		lua_pushvalue(L, 4);
	else
		lua_newtable(L);

	const u32 dims[3] = {n->sx & 0xFFFF, n->sy & 0xFFFF, n->sz & 0xFFFF};
	const u16 offs[3] = {(u16)offset.X, (u16)offset.Y, (u16)offset.Z};
	const u16 sizes[3] = {(u16)size.X, (u16)size.Y, (u16)size.Z};
	u32 start[3];
	u32 end[3];
	for (int a = 0; a < 3; a++) {
		if (offs[a] == 0) {
			start[a] = 0;
			end[a] = dims[a];
		} else {
			start[a] = offs[a] - 1u;
			end[a] = std::min<u32>(start[a] + sizes[a], dims[a]);
		}
		if (start[a] >= end[a])
			return 1;
	}
	int i = 1;
	for (u32 z = start[2]; z < end[2]; z++)
		for (u32 y = start[1]; y < end[1]; y++)
			for (u32 x = start[0]; x < end[0]; x++) {
				lua_pushnumber(L, n->result[x + (y + z * n->sy) * n->sx]);
				lua_rawseti(L, -2, i++);
			}
	return 1;
}

void *LuaValueNoiseMap::packIn(lua_State *L, int idx)
{
	Noise *n = check_userdata_box<LuaValueNoiseMap>(L, idx)->m_noise.get();
	return new PackedNoiseMap{n->np, n->seed, {(s16)n->sx, (s16)n->sy, (s16)n->sz}};
}

void LuaValueNoiseMap::packOut(lua_State *L, void *ptr)
{
	std::unique_ptr<PackedNoiseMap> packed(static_cast<PackedNoiseMap *>(ptr));
	if (L) {
		create(L, packed->params, packed->seed,
				v3s16(packed->size[0], packed->size[1], packed->size[2]));
	}
}

void LuaValueNoiseMap::Register(lua_State *L)
{
	static const luaL_Reg methods[] = {
		{"get_2d_map", l_get_2d_map},
		DEPRECATED_ALIAS("get_2d_map", "get2dMap", l_get_2d_map),
		{"get_2d_map_flat", l_get_2d_map_flat},
		DEPRECATED_ALIAS("get_2d_map_flat", "get2dMap_flat", l_get_2d_map_flat),
		{"calc_2d_map", l_calc_2d_map},
		DEPRECATED_ALIAS("calc_2d_map", "calc2dMap", l_calc_2d_map),
		{"get_3d_map", l_get_3d_map},
		DEPRECATED_ALIAS("get_3d_map", "get3dMap", l_get_3d_map),
		{"get_3d_map_flat", l_get_3d_map_flat},
		DEPRECATED_ALIAS("get_3d_map_flat", "get3dMap_flat", l_get_3d_map_flat),
		{"calc_3d_map", l_calc_3d_map},
		DEPRECATED_ALIAS("calc_3d_map", "calc3dMap", l_calc_3d_map),
		{"get_map_slice", l_get_map_slice},
		DEPRECATED_ALIAS("get_map_slice", "getMapSlice", l_get_map_slice),
		{nullptr, nullptr},
	};
	static const luaL_Reg metamethods[] = {
		{"__gc", gc_userdata_box<LuaValueNoiseMap>},
		{nullptr, nullptr},
	};
	registerClass<LuaValueNoiseMap>(L, methods, metamethods);
	lua_register(L, className, create_object);
	script_register_packer(L, className, packIn, packOut);
}
