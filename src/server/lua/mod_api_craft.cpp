#include "server/lua/mod_api_craft.h"

#include <memory>

#include "base/system/log.h"
#include "script/lua/field_getters.h"
#include "script/lua/lua_headers.h"
#include "server/core/server.h"
#include "world/items/craftdef.h"
#include "world/items/inventory.h"

namespace
{

// An entry of a recipe: a string, or a number taken as one.
bool read_name(lua_State *L, int index, std::string &out)
{
	if (!lua_isstring(L, index))
		return false;
	size_t len = 0;
	const char *s = lua_tolstring(L, index, &len);
	out.assign(s, len);
	return true;
}

// The field's replacements into `out`; false when present but malformed.
bool read_replacements_field(lua_State *L, int table, CraftReplacements &out)
{
	lua_getfield(L, table, "replacements");
	const bool ok = lua_isnil(L, -1) || ModApiCraft::readCraftReplacements(L, -1, out);
	lua_pop(L, 1);
	return ok;
}

std::string quoted(const char *before, const std::string &text)
{
	return std::string(before) + "\"" + text + "\")";
}

IWritableCraftDefManager &crafts_of(lua_State *L)
{
	Server *server = ModApiBase::getServer(L);
	if (!server)
		throw LuaError("Recipes are registered in the server's state only");
	return *server->getWritableCraftDefManager();
}

} // namespace

void ModApiCraft::Initialize(lua_State *L, int top)
{
	registerFunction(L, "register_craft", l_register_craft, top);
	registerFunction(L, "clear_craft", l_clear_craft, top);
}

void ModApiCraft::InitializeAsync(lua_State *L, int top)
{
	// The lookups, the only craft functions of the workers, come with the
	// item stacks.
	(void)L;
	(void)top;
}

bool ModApiCraft::readCraftRecipeShaped(lua_State *L, int index, int &width,
		std::vector<std::string> &recipe)
{
	if (index < 0)
		index = lua_gettop(L) + 1 + index;
	if (!lua_istable(L, index))
		return false;
	int rows = 0;
	width = 0;
	for (int row = 1;; row++) {
		lua_rawgeti(L, index, row);
		if (lua_isnil(L, -1)) {
			lua_pop(L, 1);
			break;
		}
		if (!lua_istable(L, -1)) {
			lua_pop(L, 1);
			return false;
		}
		int colcount = 0;
		for (int col = 1;; col++) {
			lua_rawgeti(L, -1, col);
			if (lua_isnil(L, -1)) {
				lua_pop(L, 1);
				break;
			}
			std::string name;
			const bool ok = read_name(L, -1, name);
			lua_pop(L, 1);
			if (!ok) {
				lua_pop(L, 1);
				return false;
			}
			recipe.push_back(std::move(name));
			colcount++;
		}
		lua_pop(L, 1);
		if (rows == 0)
			width = colcount;
		else if (colcount != width)
			return false;
		rows++;
	}
	return rows > 0 && width != 0;
}

bool ModApiCraft::readCraftRecipeShapeless(lua_State *L, int index,
		std::vector<std::string> &recipe)
{
	if (index < 0)
		index = lua_gettop(L) + 1 + index;
	if (!lua_istable(L, index))
		return false;
	for (int i = 1;; i++) {
		lua_rawgeti(L, index, i);
		if (lua_isnil(L, -1)) {
			lua_pop(L, 1);
			return true;
		}
		std::string name;
		const bool ok = read_name(L, -1, name);
		lua_pop(L, 1);
		if (!ok)
			return false;
		recipe.push_back(std::move(name));
	}
}

bool ModApiCraft::readCraftReplacements(lua_State *L, int index,
		CraftReplacements &replacements)
{
	if (index < 0)
		index = lua_gettop(L) + 1 + index;
	if (!lua_istable(L, index))
		return false;
	lua_pushnil(L);
	while (lua_next(L, index) != 0) {
		std::string from, to;
		bool ok = lua_istable(L, -1);
		if (ok) {
			lua_rawgeti(L, -1, 1);
			ok = read_name(L, -1, from);
			lua_pop(L, 1);
		}
		if (ok) {
			lua_rawgeti(L, -1, 2);
			ok = read_name(L, -1, to);
			lua_pop(L, 1);
		}
		lua_pop(L, 1);
		if (!ok) {
			lua_pop(L, 1);
			return false;
		}
		replacements.pairs.emplace_back(std::move(from), std::move(to));
	}
	return true;
}

int ModApiCraft::l_register_craft(lua_State *L)
{
	luaL_checktype(L, 1, LUA_TTABLE);
	const int table = 1;
	IWritableCraftDefManager &crafts = crafts_of(L);
	IGameDef *gamedef = getGameDef(L);

	const std::string type = getstringfield_default(L, table, "type", "shaped");
	std::unique_ptr<CraftDefinition> def;

	if (type == "shaped") {
		const std::string output = getstringfield_default(L, table, "output", "");
		if (output.empty())
			throw LuaError("Crafting definition is missing an output");
		int width = 0;
		std::vector<std::string> recipe;
		lua_getfield(L, table, "recipe");
		if (lua_isnil(L, -1))
			throw LuaError(quoted("Crafting definition is missing a recipe (output=", output));
		if (!readCraftRecipeShaped(L, -1, width, recipe))
			throw LuaError(quoted("Invalid crafting recipe (output=", output));
		lua_pop(L, 1);
		CraftReplacements replacements;
		if (!read_replacements_field(L, table, replacements))
			throw LuaError(quoted("Invalid replacements (output=", output));
		def = std::make_unique<CraftDefinitionShaped>(output, width, recipe, replacements);
	} else if (type == "shapeless") {
		const std::string output = getstringfield_default(L, table, "output", "");
		if (output.empty())
			throw LuaError("Crafting definition (shapeless) is missing an output");
		std::vector<std::string> recipe;
		lua_getfield(L, table, "recipe");
		if (lua_isnil(L, -1)) {
			throw LuaError(quoted(
					"Crafting definition (shapeless) is missing a recipe (output=", output));
		}
		if (!readCraftRecipeShapeless(L, -1, recipe))
			throw LuaError(quoted("Invalid crafting recipe (output=", output));
		lua_pop(L, 1);
		CraftReplacements replacements;
		if (!read_replacements_field(L, table, replacements))
			throw LuaError(quoted("Invalid replacements (output=", output));
		def = std::make_unique<CraftDefinitionShapeless>(output, recipe, replacements);
	} else if (type == "toolrepair") {
		const float additional_wear = getfloatfield_default(L, table, "additional_wear", 0.0f);
		def = std::make_unique<CraftDefinitionToolRepair>(additional_wear);
	} else if (type == "cooking") {
		const std::string output = getstringfield_default(L, table, "output", "");
		if (output.empty())
			throw LuaError("Crafting definition (cooking) is missing an output");
		const std::string recipe = getstringfield_default(L, table, "recipe", "");
		if (recipe.empty()) {
			throw LuaError(quoted(
					"Crafting definition (cooking) is missing a recipe (output=", output));
		}
		const float cooktime = getfloatfield_default(L, table, "cooktime", 3.0f);
		CraftReplacements replacements;
		if (!read_replacements_field(L, table, replacements))
			throw LuaError(quoted("Invalid replacements (cooking output=", output));
		def = std::make_unique<CraftDefinitionCooking>(output, recipe, cooktime, replacements);
	} else if (type == "fuel") {
		const std::string recipe = getstringfield_default(L, table, "recipe", "");
		if (recipe.empty())
			throw LuaError("Crafting definition (fuel) is missing a recipe");
		const float burntime = getfloatfield_default(L, table, "burntime", 1.0f);
		CraftReplacements replacements;
		if (!read_replacements_field(L, table, replacements))
			throw LuaError(quoted("Invalid replacements (fuel recipe=", recipe));
		def = std::make_unique<CraftDefinitionFuel>(recipe, burntime, replacements);
	} else {
		throw LuaError("Unknown crafting definition type: \"" + type + "\"");
	}

	crafts.registerCraft(std::move(def), gamedef);
	return 0;
}

int ModApiCraft::l_clear_craft(lua_State *L)
{
	luaL_checktype(L, 1, LUA_TTABLE);
	const int table = 1;
	IWritableCraftDefManager &crafts = crafts_of(L);
	IGameDef *gamedef = getGameDef(L);

	const std::string output = getstringfield_default(L, table, "output", "");
	const std::string type = getstringfield_default(L, table, "type", "shaped");

	// Removing recipes once they are hashed is refused by the manager; the
	// mod gets that as its Lua error and the server runs on.
	try {
		if (!output.empty()) {
			if (crafts.clearCraftsByOutput(CraftOutput(output, 0), gamedef)) {
				lua_pushboolean(L, true);
				return 1;
			}
			warningstream << "No craft recipe known for output '" << output << "'"
					<< std::endl;
			lua_pushboolean(L, false);
			return 1;
		}

		CraftMethod method = CRAFT_METHOD_NORMAL;
		int width = 0;
		std::vector<std::string> recipe;
		if (type == "fuel" || type == "cooking") {
			method = type == "fuel" ? CRAFT_METHOD_FUEL : CRAFT_METHOD_COOKING;
			const std::string item = getstringfield_default(L, table, "recipe", "");
			if (item.empty()) {
				throw LuaError("Crafting definition (" + type + ") is missing a recipe");
			}
			recipe.push_back(item);
		} else if (type == "shaped" || type == "shapeless") {
			lua_getfield(L, table, "recipe");
			if (lua_isnil(L, -1))
				throw LuaError("Either output or recipe has to be defined");
			const bool ok = type == "shaped" ? readCraftRecipeShaped(L, -1, width, recipe) :
											   readCraftRecipeShapeless(L, -1, recipe);
			if (!ok)
				throw LuaError("Invalid crafting recipe");
			lua_pop(L, 1);
			if (type == "shapeless")
				width = 0;
		} else {
			throw LuaError("Unknown crafting definition type: \"" + type + "\"");
		}

		std::vector<ItemStack> items;
		items.reserve(recipe.size());
		for (const std::string &name : recipe)
			items.emplace_back(name, 1, 0, gamedef->getItemDefManager());
		if (crafts.clearCraftsByInput(CraftInput(method, width, items), gamedef)) {
			lua_pushboolean(L, true);
			return 1;
		}
		std::string listed;
		for (size_t i = 0; i < recipe.size(); i++)
			listed += (i ? ", '" : "'") + recipe[i] + "'";
		warningstream << "No craft recipe matches input (type: " << type << ", items: ["
				<< listed << "])" << std::endl;
		lua_pushboolean(L, false);
		return 1;
	} catch (const LuaError &) {
		throw;
	} catch (const BaseException &e) {
		throw LuaError(std::string("core.clear_craft: ") + e.what());
	}
}
