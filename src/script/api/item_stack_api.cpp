#include "script/api/item_stack_api.h"

#include "script/api/item_stack_meta_ref.h"
#include "script/convert/item_converters.h"
#include "script/convert/record_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/lua_item_stack.h"
#include "script/lua/script_errors.h"
#include "script/lua/value_packer.h"
#include "world/common/gamedef.h"
#include "world/items/itemdef.h"

namespace
{

// The wear one use adds to a tool worn out after `uses` uses, given the
// wear it has now: 65536 spread over the uses, the remainder going one by
// one to the last uses; 0 for no uses.
u32 wear_for_use(u32 uses, u16 current_wear)
{
	if (uses == 0)
		return 0;
	const u32 base = 65536u / uses;
	const u16 rest = (u16)(65536u % uses);
	if (rest == 0)
		return base;
	const u32 threshold = ((uses - rest) * base) % 65536u;
	return current_wear >= threshold ? base + 1 : base;
}

// The state's item definitions. Every state that registers stacks has a
// game definition with them; one without is an engine fault told to the
// script instead of a crash.
const IItemDefManager *item_defs(lua_State *L)
{
	IGameDef *gamedef = ModApiBase::getGameDef(L);
	const IItemDefManager *idef = gamedef ? gamedef->getItemDefManager() : nullptr;
	if (!idef)
		luaL_error(L, "ItemStack: no item definitions in this state");
	return idef;
}

ItemStack &item_arg(lua_State *L)
{
	return LuaItemStack::checkObject(L, 1)->getItem();
}

// A number read leniently: anything but a number counts as 0.
lua_Integer lenient_integer(lua_State *L, int index)
{
	return lua_tointeger(L, index);
}

int l_is_empty(lua_State *L)
{
	lua_pushboolean(L, item_arg(L).empty());
	return 1;
}

int l_get_name(lua_State *L)
{
	const std::string &name = item_arg(L).name;
	lua_pushlstring(L, name.data(), name.size());
	return 1;
}

int l_set_name(lua_State *L)
{
	ItemStack &item = item_arg(L);
	size_t len;
	const char *name = luaL_checklstring(L, 2, &len);
	item.name.assign(name, len);
	const bool kept = !item.name.empty() && !item.empty();
	if (!kept)
		item.clear();
	lua_pushboolean(L, kept);
	return 1;
}

int l_get_count(lua_State *L)
{
	lua_pushinteger(L, item_arg(L).count);
	return 1;
}

int l_set_count(lua_State *L)
{
	ItemStack &item = item_arg(L);
	const lua_Integer count = luaL_checkinteger(L, 2);
	const bool kept = count >= 1 && count <= 65535;
	if (kept)
		item.count = (u16)count;
	else
		item.clear();
	lua_pushboolean(L, kept);
	return 1;
}

int l_get_wear(lua_State *L)
{
	lua_pushinteger(L, item_arg(L).wear);
	return 1;
}

int l_set_wear(lua_State *L)
{
	ItemStack &item = item_arg(L);
	const lua_Integer wear = luaL_checkinteger(L, 2);
	const bool kept = wear <= 65535;
	if (kept)
		item.wear = (u16)wear; // low 16 bits: -1 is 65535
	else
		item.clear();
	lua_pushboolean(L, kept);
	return 1;
}

int l_get_meta(lua_State *L)
{
	ItemStackMetaRef::create(L, LuaItemStack::checkObject(L, 1));
	return 1;
}

int l_get_metadata(lua_State *L)
{
	ItemStack &item = item_arg(L);
	log_deprecated(L, "ItemStack:get_metadata is deprecated", 1, true);
	std::string place;
	const std::string &value = item.metadata.getString("", &place);
	lua_pushlstring(L, value.data(), value.size());
	return 1;
}

int l_set_metadata(lua_State *L)
{
	ItemStack &item = item_arg(L);
	size_t len;
	const char *value = luaL_checklstring(L, 2, &len);
	log_deprecated(L, "ItemStack:set_metadata is deprecated", 1, true);
	item.metadata.setString("", std::string_view(value, len));
	lua_pushboolean(L, true);
	return 1;
}

int l_get_description(lua_State *L)
{
	ItemStack &item = item_arg(L);
	const std::string text = item.getDescription(item_defs(L));
	lua_pushlstring(L, text.data(), text.size());
	return 1;
}

int l_get_short_description(lua_State *L)
{
	ItemStack &item = item_arg(L);
	const std::string text = item.getShortDescription(item_defs(L));
	lua_pushlstring(L, text.data(), text.size());
	return 1;
}

int l_clear(lua_State *L)
{
	item_arg(L).clear();
	lua_pushboolean(L, true);
	return 1;
}

int l_replace(lua_State *L)
{
	ItemStack &item = item_arg(L);
	IGameDef *gamedef = ModApiBase::getGameDef(L);
	item = read_item(L, 2, gamedef ? gamedef->getItemDefManager() : nullptr);
	lua_pushboolean(L, true);
	return 1;
}

int l_to_string(lua_State *L)
{
	const std::string text = item_arg(L).getItemString(true);
	lua_pushlstring(L, text.data(), text.size());
	return 1;
}

int l_to_table(lua_State *L)
{
	const ItemStack &item = item_arg(L);
	if (item.empty()) {
		lua_pushnil(L);
		return 1;
	}
	lua_createtable(L, 0, 5);
	lua_pushlstring(L, item.name.data(), item.name.size());
	lua_setfield(L, -2, "name");
	lua_pushinteger(L, item.count);
	lua_setfield(L, -2, "count");
	lua_pushinteger(L, item.wear);
	lua_setfield(L, -2, "wear");

	StringMap place;
	const StringMap &strings = item.metadata.getStrings(&place);
	std::string empty_place;
	const std::string &old_form = item.metadata.getString("", &empty_place);
	lua_pushlstring(L, old_form.data(), old_form.size());
	lua_setfield(L, -2, "metadata");

	lua_newtable(L);
	for (const auto &[key, value] : strings) {
		if (key.empty())
			continue;
		lua_pushlstring(L, key.data(), key.size());
		lua_pushlstring(L, value.data(), value.size());
		lua_rawset(L, -3);
	}
	lua_setfield(L, -2, "meta");
	return 1;
}

int l_get_stack_max(lua_State *L)
{
	ItemStack &item = item_arg(L);
	lua_pushinteger(L, item.getStackMax(item_defs(L)));
	return 1;
}

int l_get_free_space(lua_State *L)
{
	ItemStack &item = item_arg(L);
	const u16 max = item.getStackMax(item_defs(L));
	lua_pushinteger(L, item.count >= max ? 0 : max - item.count);
	return 1;
}

int l_is_known(lua_State *L)
{
	ItemStack &item = item_arg(L);
	lua_pushboolean(L, item.isKnown(item_defs(L)));
	return 1;
}

int l_get_definition(lua_State *L)
{
	const std::string name = item_arg(L).name;
	lua_getglobal(L, "core");
	luaL_checktype(L, -1, LUA_TTABLE);
	lua_getfield(L, -1, "registered_items");
	luaL_checktype(L, -1, LUA_TTABLE);
	lua_pushlstring(L, name.data(), name.size());
	lua_rawget(L, -2);
	if (lua_isnil(L, -1)) {
		lua_pop(L, 1);
		lua_getfield(L, -1, "unknown");
	}
	return 1;
}

int l_get_tool_capabilities(lua_State *L)
{
	ItemStack &item = item_arg(L);
	push_tool_capabilities(L, item.getToolCapabilities(item_defs(L)));
	return 1;
}

int l_add_wear(lua_State *L)
{
	ItemStack &item = item_arg(L);
	// Wider numbers wrap as a 32-bit integer would.
	const s32 amount = (s32)lenient_integer(L, 2);
	lua_pushboolean(L, item.addWear(amount, item_defs(L)));
	return 1;
}

int l_add_wear_by_uses(lua_State *L)
{
	ItemStack &item = item_arg(L);
	const u32 uses = (u32)luaL_checkinteger(L, 2);
	const IItemDefManager *idef = item_defs(L);
	if (item.getDefinition(idef).type != ITEM_TOOL) {
		lua_pushboolean(L, false);
		return 1;
	}
	const u32 amount = wear_for_use(uses, item.wear);
	if (amount > 65535u - item.wear)
		item.clear();
	else
		item.wear = (u16)(item.wear + amount);
	lua_pushboolean(L, true);
	return 1;
}

int l_get_wear_bar_params(lua_State *L)
{
	ItemStack &item = item_arg(L);
	const std::optional<WearBarParams> params = item.getWearBarParams(item_defs(L));
	if (!params)
		return 0;
	push_wear_bar_params(L, *params);
	return 1;
}

int l_add_item(lua_State *L)
{
	ItemStack &item = item_arg(L);
	const IItemDefManager *idef = item_defs(L);
	// The last argument given: with none past the stack that is the stack
	// itself, read (and so copied) before it changes.
	ItemStack added = read_item(L, lua_gettop(L), idef);
	const ItemStack leftover = item.addItem(std::move(added), idef);
	LuaItemStack::create(L, leftover);
	return 1;
}

int l_item_fits(lua_State *L)
{
	ItemStack &item = item_arg(L);
	const IItemDefManager *idef = item_defs(L);
	const ItemStack candidate = read_item(L, 2, idef);
	ItemStack rest;
	const bool fits = item.itemFits(candidate, &rest, idef);
	lua_pushboolean(L, fits);
	LuaItemStack::create(L, rest);
	return 2;
}

int l_take_item(lua_State *L)
{
	ItemStack &item = item_arg(L);
	u32 n = 1;
	if (!lua_isnone(L, 2))
		n = (u32)luaL_checkinteger(L, 2);
	LuaItemStack::create(L, item.takeItem(n));
	return 1;
}

int l_peek_item(lua_State *L)
{
	ItemStack &item = item_arg(L);
	u32 n = 1;
	if (!lua_isnone(L, 2))
		n = (u32)lenient_integer(L, 2);
	LuaItemStack::create(L, item.peekItem(n));
	return 1;
}

int l_equals(lua_State *L)
{
	const ItemStack &item = item_arg(L);
	bool equal = false;
	if (void *other = luaL_testudata(L, 2, LuaItemStack::className)) {
		LuaItemStack *stack = *static_cast<LuaItemStack **>(other);
		if (!stack)
			luaL_error(L, "Object of type %s has been deleted already",
					LuaItemStack::className);
		equal = stack->getItem() == item;
	}
	lua_pushboolean(L, equal);
	return 1;
}

int l_tostring(lua_State *L)
{
	const std::string text = "ItemStack(\"" + item_arg(L).getItemString(false) + "\")";
	lua_pushlstring(L, text.data(), text.size());
	return 1;
}

int l_construct(lua_State *L)
{
	ItemStack item;
	if (lua_gettop(L) > 0) {
		IGameDef *gamedef = ModApiBase::getGameDef(L);
		item = read_item(L, 1, gamedef ? gamedef->getItemDefManager() : nullptr);
	}
	LuaItemStack::create(L, item);
	return 1;
}

} // namespace

void ItemStackApi::Register(lua_State *L)
{
	static const luaL_Reg methods[] = {
		{"is_empty", l_is_empty},
		{"get_name", l_get_name},
		{"set_name", l_set_name},
		{"get_count", l_get_count},
		{"set_count", l_set_count},
		{"get_wear", l_get_wear},
		{"set_wear", l_set_wear},
		{"get_meta", l_get_meta},
		{"get_metadata", l_get_metadata},
		{"set_metadata", l_set_metadata},
		{"get_description", l_get_description},
		{"get_short_description", l_get_short_description},
		{"clear", l_clear},
		{"replace", l_replace},
		{"to_string", l_to_string},
		{"to_table", l_to_table},
		{"get_stack_max", l_get_stack_max},
		{"get_free_space", l_get_free_space},
		{"is_known", l_is_known},
		{"get_definition", l_get_definition},
		{"get_tool_capabilities", l_get_tool_capabilities},
		{"add_wear", l_add_wear},
		{"add_wear_by_uses", l_add_wear_by_uses},
		{"get_wear_bar_params", l_get_wear_bar_params},
		{"add_item", l_add_item},
		{"item_fits", l_item_fits},
		{"take_item", l_take_item},
		{"peek_item", l_peek_item},
		{"equals", l_equals},
		{nullptr, nullptr},
	};
	static const luaL_Reg metamethods[] = {
		{"__tostring", l_tostring},
		{"__gc", LuaItemStack::l_gc},
		{"__eq", l_equals},
		{nullptr, nullptr},
	};
	ModApiBase::registerClass<LuaItemStack>(L, methods, metamethods);
	// Every state that has stacks reaches their metadata through get_meta.
	ItemStackMetaRef::Register(L);
	lua_register(L, "ItemStack", l_construct);
	script_register_packer(L, LuaItemStack::className, LuaItemStack::packIn,
			LuaItemStack::packOut);
}
