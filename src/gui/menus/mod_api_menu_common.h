// What both menus' scripts share: the engine's own translations, what the
// running video driver and device can do, and the stored and shown forms
// of key names for the key settings pages.
#pragma once

#include "client/core/pause_menu_scripting.h"
#include "script/lua/lua_helper.h"

class ModApiMenuCommon
{
public:
	static void Initialize(lua_State *L, int top);
	// A background job only translates.
	static void InitializeAsync(lua_State *L, int top);
};

// The same functions for the pause menu's state, which sits below the menus.
class MenuCommonFunctions : public MenuCommonApi
{
public:
	void registerFunctions(lua_State *L, int top) override { ModApiMenuCommon::Initialize(L, top); }
};
