#include "script/api/item_stack_meta_ref.h"

#include "script/convert/item_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/lua_item_stack.h"
#include "world/items/item_stack_metadata.h"

ItemStackMetaRef::ItemStackMetaRef(LuaItemStack *stack) : m_stack(stack)
{
	m_stack->grab();
}

ItemStackMetaRef::~ItemStackMetaRef()
{
	m_stack->drop();
}

void ItemStackMetaRef::create(lua_State *L, LuaItemStack *stack)
{
	// The block first: a failed allocation then leaves no counted
	// reference behind.
	MetaDataRef **block = newMetadataBlock(L, className);
	*block = new ItemStackMetaRef(stack);
}

IMetadata *ItemStackMetaRef::getmeta(bool)
{
	return &m_stack->getItem().metadata;
}

void ItemStackMetaRef::clearMeta()
{
	m_stack->getItem().metadata.clear();
}

int ItemStackMetaRef::l_set_tool_capabilities(lua_State *L)
{
	ItemStackMetaRef *ref = checkObject<ItemStackMetaRef>(L, 1);
	ItemStackMetadata &meta = ref->m_stack->getItem().metadata;
	if (lua_isnoneornil(L, 2)) {
		meta.clearToolCapabilities();
	} else if (lua_istable(L, 2)) {
		meta.setToolCapabilities(read_tool_capabilities(L, 2));
	} else {
		luaL_typerror(L, 2, "table or nil");
	}
	return 0;
}

int ItemStackMetaRef::l_set_wear_bar_params(lua_State *L)
{
	ItemStackMetaRef *ref = checkObject<ItemStackMetaRef>(L, 1);
	ItemStackMetadata &meta = ref->m_stack->getItem().metadata;
	if (lua_isnoneornil(L, 2)) {
		meta.clearWearBarParams();
	} else if (lua_istable(L, 2) || lua_isstring(L, 2)) {
		meta.setWearBarParams(read_wear_bar_params(L, 2));
	} else {
		luaL_typerror(L, 2, "table, ColorString, or nil");
	}
	return 0;
}

void ItemStackMetaRef::Register(lua_State *L)
{
	static const luaL_Reg methods[] = {
		{"set_tool_capabilities", l_set_tool_capabilities},
		{"set_wear_bar_params", l_set_wear_bar_params},
		{nullptr, nullptr},
	};
	registerMetadataClass<ItemStackMetaRef>(L, methods);
}
