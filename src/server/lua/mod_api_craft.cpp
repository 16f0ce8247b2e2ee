#include "server/lua/mod_api_craft.h"

#include <memory>

#include "base/system/log.h"
#include "base/text/string.h"
#include "script/convert/definition_support.h"
#include "script/convert/field_getters.h"
#include "script/convert/inventory_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/lua_item_stack.h"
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

const EnumString ModApiCraft::es_CraftMethod[] = {
	{CRAFT_METHOD_NORMAL, "normal"},
	{CRAFT_METHOD_COOKING, "cooking"},
	{CRAFT_METHOD_FUEL, "fuel"},
	{0, nullptr},
};

void ModApiCraft::Initialize(lua_State *L, int top)
{
	registerFunction(L, "get_all_craft_recipes", l_get_all_craft_recipes, top);
	registerFunction(L, "get_craft_recipe", l_get_craft_recipe, top);
	registerFunction(L, "get_craft_result", l_get_craft_result, top);
	registerFunction(L, "register_craft", l_register_craft, top);
	registerFunction(L, "clear_craft", l_clear_craft, top);
}

void ModApiCraft::InitializeAsync(lua_State *L, int top)
{
	registerFunction(L, "get_all_craft_recipes", l_get_all_craft_recipes, top);
	registerFunction(L, "get_craft_recipe", l_get_craft_recipe, top);
	registerFunction(L, "get_craft_result", l_get_craft_result, top);
}

namespace
{

const char *method_name(CraftMethod method)
{
	return definition_support::enum_name(ModApiCraft::es_CraftMethod, (int)method);
}

void push_stacks(lua_State *L, const std::vector<ItemStack> &items)
{
	lua_createtable(L, (int)items.size(), 0);
	for (size_t i = 0; i < items.size(); i++) {
		LuaItemStack::create(L, items[i]);
		lua_rawseti(L, -2, (int)i + 1);
	}
}

// Fills the table on top with one recipe as it makes `output`.
void push_craft_recipe(lua_State *L, IGameDef *gamedef, const CraftDefinition *def,
		const CraftOutput &output)
{
	const CraftInput input = def->getInput(output, gamedef);
	const CraftOutput made = def->getOutput(input, gamedef);
	setstringfield(L, -1, "output", made.item);
	setstringfield(L, -1, "method", method_name(input.method));
	setstringfield(L, -1, "type", method_name(input.method));
	setintfield(L, -1, "width", (int)input.width);

	lua_newtable(L);
	for (size_t i = 0; i < input.items.size(); i++) {
		const ItemStack &item = input.items[i];
		if (item.empty())
			continue;
		lua_pushlstring(L, item.name.data(), item.name.size());
		lua_rawseti(L, -2, (int)i + 1);
	}
	lua_setfield(L, -2, "items");

	if (input.method == CRAFT_METHOD_COOKING || input.method == CRAFT_METHOD_FUEL)
		setintfield(L, -1, "time", (int)made.time);

	if (!made.replacements.pairs.empty()) {
		lua_createtable(L, (int)made.replacements.pairs.size(), 0);
		int n = 1;
		for (const auto &[from, to] : made.replacements.pairs) {
			lua_createtable(L, 2, 0);
			lua_pushlstring(L, from.data(), from.size());
			lua_rawseti(L, -2, 1);
			lua_pushlstring(L, to.data(), to.size());
			lua_rawseti(L, -2, 2);
			lua_rawseti(L, -2, n++);
		}
		lua_setfield(L, -2, "replacements");
	}
}

// The recipes filed under the output item name; limit 0: all of them.
std::vector<CraftDefinition *> recipes_for(lua_State *L, unsigned limit, CraftOutput &output)
{
	output = CraftOutput(luaL_checkstring(L, 1), 0);
	IGameDef *gamedef = ModApiBase::getGameDef(L);
	const ICraftDefManager *cdef = gamedef->getCraftDefManager();
	if (!cdef)
		throw LuaError("No craft recipes in this state");
	return cdef->getCraftRecipes(output, gamedef, limit);
}

} // namespace

int ModApiCraft::l_get_craft_result(lua_State *L)
{
	luaL_checktype(L, 1, LUA_TTABLE);
	IGameDef *gamedef = getGameDef(L);
	const ICraftDefManager *cdef = gamedef->getCraftDefManager();
	if (!cdef)
		throw LuaError("No craft recipes in this state");

	const auto method = (CraftMethod)getenumfield(L, 1, "method", es_CraftMethod,
			CRAFT_METHOD_NORMAL);
	int width = 1;
	lua_getfield(L, 1, "width");
	if (lua_isnumber(L, -1)) {
		const lua_Number w = lua_tonumber(L, -1);
		if (w != (lua_Number)(int)w || w < 0)
			throw LuaError("get_craft_result: width must be a whole number of 0 or more");
		width = (int)w;
	}
	lua_pop(L, 1);
	lua_getfield(L, 1, "items");
	luaL_checktype(L, -1, LUA_TTABLE);
	const std::vector<ItemStack> items = read_items(L, -1, gamedef);
	lua_pop(L, 1);

	CraftInput input(method, (unsigned)width, items);
	CraftOutput output;
	std::vector<ItemStack> replacements;
	const bool found = cdef->getCraftResult(input, output, replacements, true, gamedef);

	lua_createtable(L, 0, 3);
	ItemStack product;
	if (found)
		product.deSerialize(output.item, gamedef->getItemDefManager());
	LuaItemStack::create(L, product);
	lua_setfield(L, -2, "item");
	setintfield(L, -1, "time", found ? (int)output.time : 0);
	push_stacks(L, found ? replacements : std::vector<ItemStack>());
	lua_setfield(L, -2, "replacements");

	lua_createtable(L, 0, 3);
	setstringfield(L, -1, "method", method_name(input.method));
	setintfield(L, -1, "width", (int)input.width);
	push_stacks(L, input.items);
	lua_setfield(L, -2, "items");
	return 2;
}

int ModApiCraft::l_get_craft_recipe(lua_State *L)
{
	CraftOutput output;
	const std::vector<CraftDefinition *> recipes = recipes_for(L, 1, output);
	lua_newtable(L);
	if (recipes.empty()) {
		setintfield(L, -1, "width", 0);
		return 1;
	}
	push_craft_recipe(L, getGameDef(L), recipes[0], output);
	return 1;
}

int ModApiCraft::l_get_all_craft_recipes(lua_State *L)
{
	CraftOutput output;
	const std::vector<CraftDefinition *> recipes = recipes_for(L, 0, output);
	if (recipes.empty()) {
		lua_pushnil(L);
		return 1;
	}
	lua_createtable(L, (int)recipes.size(), 0);
	IGameDef *gamedef = getGameDef(L);
	for (size_t i = 0; i < recipes.size(); i++) {
		lua_newtable(L);
		push_craft_recipe(L, gamedef, recipes[i], output);
		lua_rawseti(L, -2, (int)i + 1);
	}
	return 1;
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
