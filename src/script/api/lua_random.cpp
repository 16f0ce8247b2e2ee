#include "script/api/lua_random.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "base/system/exceptions.h"
#include "base/system/porting.h"
#include "script/lua/userdata_box.h"

namespace
{

LuaSecureRandom::Source g_secure_source = nullptr;

// An optional integer argument: absent or not a number takes the default.
s32 opt_s32(lua_State *L, int idx, s32 def)
{
	if (!lua_isnumber(L, idx))
		return def;
	return (s32)(u32)check_wrapped_integer(L, idx);
}

// One half of a saved state, read as stream extraction with the hex base
// reads it: blanks skipped, an optional "0x", and 0 when nothing parses.
u64 parse_hex_half(const std::string &half)
{
	std::istringstream in(half);
	u64 value = 0;
	in >> std::hex >> value;
	return in.fail() ? 0 : value;
}

} // namespace

u64 check_wrapped_integer(lua_State *L, int idx)
{
	const double d = luaL_checknumber(L, idx);
	if (!std::isfinite(d))
		luaL_argerror(L, idx, "Invalid number value (NaN or infinity)");
	constexpr double two_64 = 18446744073709551616.0;
	const double m = std::fmod(std::trunc(d), two_64);
	if (m < 0)
		return 0 - (u64)(-m);
	return (u64)m;
}

// PseudoRandom

int LuaPseudoRandom::create_object(lua_State *L)
{
	const s32 seed = (s32)(u32)check_wrapped_integer(L, 1);
	LuaPseudoRandom **block = push_userdata_box<LuaPseudoRandom>(L);
	*block = new LuaPseudoRandom(seed);
	return 1;
}

int LuaPseudoRandom::l_next(lua_State *L)
{
	LuaPseudoRandom *o = check_userdata_box<LuaPseudoRandom>(L, 1);
	const s32 min = opt_s32(L, 2, 0);
	const s32 max = opt_s32(L, 3, PseudoRandom::RANDOM_MAX);
	s32 value;
	if ((u32)max - (u32)min == (u32)PseudoRandom::RANDOM_MAX) {
		// One step covers the whole span; no range check applies.
		value = (s32)((u32)min + (u32)o->m_rng.next());
	} else {
		try {
			value = o->m_rng.range(min, max);
		} catch (const PrngException &e) {
			throw LuaError(e.what());
		}
	}
	lua_pushinteger(L, value);
	return 1;
}

int LuaPseudoRandom::l_get_state(lua_State *L)
{
	LuaPseudoRandom *o = check_userdata_box<LuaPseudoRandom>(L, 1);
	lua_pushinteger(L, o->m_rng.getState());
	return 1;
}

void LuaPseudoRandom::Register(lua_State *L)
{
	static const luaL_Reg methods[] = {
		{"next", l_next},
		{"get_state", l_get_state},
		{nullptr, nullptr},
	};
	static const luaL_Reg metamethods[] = {
		{"__gc", gc_userdata_box<LuaPseudoRandom>},
		{nullptr, nullptr},
	};
	registerClass<LuaPseudoRandom>(L, methods, metamethods);
	lua_register(L, className, create_object);
}

// PcgRandom

int LuaPcgRandom::create_object(lua_State *L)
{
	const u64 seed = check_wrapped_integer(L, 1);
	const bool has_seq = lua_isnumber(L, 2);
	const u64 seq = has_seq ? check_wrapped_integer(L, 2) : PcgRandom::DEFAULT_SEQ;
	LuaPcgRandom **block = push_userdata_box<LuaPcgRandom>(L);
	*block = new LuaPcgRandom();
	(*block)->m_rng.seed(seed, seq);
	return 1;
}

int LuaPcgRandom::l_next(lua_State *L)
{
	LuaPcgRandom *o = check_userdata_box<LuaPcgRandom>(L, 1);
	const s32 min = opt_s32(L, 2, INT32_MIN);
	const s32 max = opt_s32(L, 3, INT32_MAX);
	lua_pushinteger(L, o->m_rng.range(min, max));
	return 1;
}

int LuaPcgRandom::l_rand_normal_dist(lua_State *L)
{
	LuaPcgRandom *o = check_userdata_box<LuaPcgRandom>(L, 1);
	const s32 min = opt_s32(L, 2, INT32_MIN);
	const s32 max = opt_s32(L, 3, INT32_MAX);
	const s32 num_trials = opt_s32(L, 4, 6);
	if (num_trials < 1)
		luaL_argerror(L, 4, "the number of trials must be at least 1");
	if (max < min)
		throw LuaError("Invalid range (max < min)");
	// A 64-bit sum cannot wrap, so wide ranges still average to a
	// near-normal value; narrow ones give what a 32-bit sum gave.
	s64 sum = 0;
	for (s32 i = 0; i < num_trials; i++)
		sum += o->m_rng.range(min, max);
	const float mean = (float)sum / (float)num_trials;
	lua_pushinteger(L, (s32)(mean + (mean >= 0.0f ? 0.5f : -0.5f)));
	return 1;
}

int LuaPcgRandom::l_get_state(lua_State *L)
{
	LuaPcgRandom *o = check_userdata_box<LuaPcgRandom>(L, 1);
	u64 state[2];
	o->m_rng.getState(state);
	char text[33];
	std::snprintf(text, sizeof(text), "%016" PRIx64 "%016" PRIx64, state[0], state[1]);
	lua_pushlstring(L, text, 32);
	return 1;
}

int LuaPcgRandom::l_set_state(lua_State *L)
{
	LuaPcgRandom *o = check_userdata_box<LuaPcgRandom>(L, 1);
	size_t len = 0;
	const char *text = luaL_checklstring(L, 2, &len);
	if (len != 32)
		throw LuaError("PcgRandom:set_state: Expected hex string of 32 characters");
	const u64 state[2] = {
		parse_hex_half(std::string(text, 16)),
		parse_hex_half(std::string(text + 16, 16)),
	};
	o->m_rng.setState(state);
	return 0;
}

void LuaPcgRandom::Register(lua_State *L)
{
	static const luaL_Reg methods[] = {
		{"next", l_next},
		{"rand_normal_dist", l_rand_normal_dist},
		{"get_state", l_get_state},
		{"set_state", l_set_state},
		{nullptr, nullptr},
	};
	static const luaL_Reg metamethods[] = {
		{"__gc", gc_userdata_box<LuaPcgRandom>},
		{nullptr, nullptr},
	};
	registerClass<LuaPcgRandom>(L, methods, metamethods);
	lua_register(L, className, create_object);
}

// SecureRandom

void LuaSecureRandom::setSource(Source source)
{
	g_secure_source = source;
}

void LuaSecureRandom::refill()
{
	const Source source = g_secure_source ? g_secure_source : porting::secure_rand_fill_buf;
	// A failed refill must never hand out the old bytes again.
	if (!source(m_buffer, BUFFER_SIZE))
		throw LuaError("SecureRandom: Failed to find secure random device on system");
	m_read_pos = 0;
}

int LuaSecureRandom::create_object(lua_State *L)
{
	LuaSecureRandom **block = push_userdata_box<LuaSecureRandom>(L);
	auto object = std::make_unique<LuaSecureRandom>();
	object->refill();
	*block = object.release();
	return 1;
}

int LuaSecureRandom::l_next_bytes(lua_State *L)
{
	LuaSecureRandom *o = check_userdata_box<LuaSecureRandom>(L, 1);
	u32 count = lua_isnumber(L, 2) ? (u32)check_wrapped_integer(L, 2) : 1;
	if (count > BUFFER_SIZE)
		count = BUFFER_SIZE;
	const u32 remaining = BUFFER_SIZE - o->m_read_pos;
	if (count <= remaining) {
		lua_pushlstring(L, (const char *)o->m_buffer + o->m_read_pos, count);
		o->m_read_pos += count;
		return 1;
	}
	u8 out[BUFFER_SIZE];
	std::memcpy(out, o->m_buffer + o->m_read_pos, remaining);
	o->refill();
	const u32 rest = count - remaining;
	std::memcpy(out + remaining, o->m_buffer, rest);
	o->m_read_pos = rest;
	lua_pushlstring(L, (const char *)out, count);
	return 1;
}

void LuaSecureRandom::Register(lua_State *L)
{
	static const luaL_Reg methods[] = {
		{"next_bytes", l_next_bytes},
		{nullptr, nullptr},
	};
	static const luaL_Reg metamethods[] = {
		{"__gc", gc_userdata_box<LuaSecureRandom>},
		{nullptr, nullptr},
	};
	registerClass<LuaSecureRandom>(L, methods, metamethods);
	lua_register(L, className, create_object);
}
