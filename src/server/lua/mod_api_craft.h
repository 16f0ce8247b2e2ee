// Crafting recipes from Lua: core.register_craft and core.clear_craft in
// the server's state while the mods load. The lookups of recipes and craft
// results come with the item stacks.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "script/lua/mod_api_base.h"

struct CraftReplacements;

class ModApiCraft : public ModApiBase
{
public:
	static void Initialize(lua_State *L, int top);
	static void InitializeAsync(lua_State *L, int top);

	// Readers of the value on top of the stack; false when it does not
	// have the shape.
	static bool readCraftRecipeShaped(lua_State *L, int index, int &width,
			std::vector<std::string> &recipe);
	static bool readCraftRecipeShapeless(lua_State *L, int index,
			std::vector<std::string> &recipe);
	static bool readCraftReplacements(lua_State *L, int index,
			CraftReplacements &replacements);

private:
	static int l_register_craft(lua_State *L);
	static int l_clear_craft(lua_State *L);
};
