// What scripts do with item stacks: the methods and metamethods of the
// "ItemStack" handle (script/lua/lua_item_stack.h), the global constructor
// ItemStack, the packer hooks that copy stacks to other states and the
// class of the stacks' metadata references.
#pragma once

#include "script/lua/script_types.h"

class ItemStackApi
{
public:
	static void Register(lua_State *L);
};
