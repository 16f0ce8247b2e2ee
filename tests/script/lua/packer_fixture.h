// A small userdata class with a packer, for the packer tests and benchmark:
// a box holding one number whose payloads are counted, so a test sees each
// payload made and freed exactly once.
#pragma once

#include <atomic>

#include "script/lua/lua_headers.h"
#include "script/lua/value_packer.h"

namespace vxtest
{

struct CountedBox
{
	double value;
};

inline std::atomic<int> g_box_payloads_live{0};

inline const char *BOX_CLASS = "TestBox";

inline void *box_pack_in(lua_State *L, int idx)
{
	auto *box = static_cast<CountedBox *>(luaL_checkudata(L, idx, BOX_CLASS));
	++g_box_payloads_live;
	return new CountedBox(*box);
}

inline void box_pack_out(lua_State *L, void *ptr)
{
	auto *payload = static_cast<CountedBox *>(ptr);
	if (L) {
		auto *box = static_cast<CountedBox *>(lua_newuserdata(L, sizeof(CountedBox)));
		*box = *payload;
		luaL_getmetatable(L, BOX_CLASS);
		lua_setmetatable(L, -2);
	}
	delete payload;
	--g_box_payloads_live;
}

inline int box_new(lua_State *L)
{
	auto *box = static_cast<CountedBox *>(lua_newuserdata(L, sizeof(CountedBox)));
	box->value = luaL_checknumber(L, 1);
	luaL_getmetatable(L, BOX_CLASS);
	lua_setmetatable(L, -2);
	return 1;
}

inline int box_get(lua_State *L)
{
	lua_pushnumber(L, static_cast<CountedBox *>(luaL_checkudata(L, 1, BOX_CLASS))->value);
	return 1;
}

// Defines the class in the state (global `TestBox(n)`, `box:get()`) and
// registers its packer.
inline void register_box(lua_State *L)
{
	luaL_newmetatable(L, BOX_CLASS);
	lua_newtable(L);
	lua_pushcfunction(L, box_get);
	lua_setfield(L, -2, "get");
	lua_setfield(L, -2, "__index");
	lua_pop(L, 1);
	lua_pushcfunction(L, box_new);
	lua_setglobal(L, BOX_CLASS);
	script_register_packer(L, BOX_CLASS, box_pack_in, box_pack_out);
}

} // namespace vxtest
