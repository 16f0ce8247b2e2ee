// The Lua classes "PseudoRandom", "PcgRandom" and "SecureRandom": seeded
// generators for reproducible game randomness and bytes from the system's
// cryptographic source. None of them travels to another Lua state.
#pragma once

#include <cstddef>

#include "base/math/random.h"
#include "base/system/types.h"
#include "script/lua/mod_api_base.h"

class LuaPseudoRandom : public ModApiBase
{
public:
	static constexpr const char *className = "PseudoRandom";

	explicit LuaPseudoRandom(s32 seed) : m_rng(seed) {}

	// The class and its global constructor.
	static void Register(lua_State *L);

private:
	static int create_object(lua_State *L);
	static int l_next(lua_State *L);
	static int l_get_state(lua_State *L);

	PseudoRandom m_rng;
};

class LuaPcgRandom : public ModApiBase
{
public:
	static constexpr const char *className = "PcgRandom";

	static void Register(lua_State *L);

private:
	static int create_object(lua_State *L);
	static int l_next(lua_State *L);
	static int l_rand_normal_dist(lua_State *L);
	static int l_get_state(lua_State *L);
	static int l_set_state(lua_State *L);

	PcgRandom m_rng;
};

class LuaSecureRandom : public ModApiBase
{
public:
	static constexpr const char *className = "SecureRandom";
	static constexpr u32 BUFFER_SIZE = 2048;

	using Source = bool (*)(void *buf, size_t len);
	// Tests replace the system source; null restores it.
	static void setSource(Source source);

	static void Register(lua_State *L);

private:
	static int create_object(lua_State *L);
	static int l_next_bytes(lua_State *L);

	// Throws the constructor's LuaError when the source fails.
	void refill();

	u32 m_read_pos = 0;
	u8 m_buffer[BUFFER_SIZE];
};

// Reads argument idx as a 64-bit integer the way integer arguments are
// taken everywhere here: truncated toward zero and reduced modulo 2^64, a
// negative number giving its two's-complement pattern. NaN and infinity
// raise an argument error rather than reaching an undefined conversion.
u64 check_wrapped_integer(lua_State *L, int idx);
