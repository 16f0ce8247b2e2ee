// Crafting recipes from Lua: core.register_craft and core.clear_craft in
// the server's state while the mods load, and the lookups of craft results
// and recipes (get_craft_result, get_craft_recipe, get_all_craft_recipes),
// which the async workers get as well.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "script/lua/mod_api_base.h"

struct CraftReplacements;
struct EnumString;

class ModApiCraft : public ModApiBase
{
public:
	// "normal", "cooking", "fuel" by CraftMethod.
	static const EnumString es_CraftMethod[];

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
	static int l_get_craft_result(lua_State *L);
	static int l_get_craft_recipe(lua_State *L);
	static int l_get_all_craft_recipes(lua_State *L);
};
