// What both menus' scripts share: the engine's own translations, what the
// running video driver and device can do, and the stored and shown forms
// of key names for the key settings pages.
#pragma once

#include "script/lua/lua_helper.h"

class ModApiMenuCommon
{
public:
	static void Initialize(lua_State *L, int top);
	// A background job only translates.
	static void InitializeAsync(lua_State *L, int top);
};
