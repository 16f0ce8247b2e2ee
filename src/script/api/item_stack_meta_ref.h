// The metadata of the stack an ItemStack handle holds, with two methods
// that store the stack's tool capability and wear bar overrides. The
// reference counts itself into the stack object, so the metadata stays
// usable after the ItemStack handle was collected.
#pragma once

#include "script/api/metadata_ref.h"

class LuaItemStack;

class ItemStackMetaRef : public MetaDataRef
{
public:
	static constexpr const char *className = "ItemStackMetaRef";

	~ItemStackMetaRef() override;

	// Pushes a new reference holding a counted reference to the stack.
	static void create(lua_State *L, LuaItemStack *stack);

	static void Register(lua_State *L);

protected:
	IMetadata *getmeta(bool create) override;
	void clearMeta() override;

private:
	explicit ItemStackMetaRef(LuaItemStack *stack);

	static int l_set_tool_capabilities(lua_State *L);
	static int l_set_wear_bar_params(lua_State *L);

	LuaItemStack *m_stack;
};
