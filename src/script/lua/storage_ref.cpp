#include "script/lua/storage_ref.h"

#include "script/lua/lua_headers.h"
#include "world/common/gamedef.h"

void StorageRef::create(lua_State *L, const std::string &mod_name,
		ModStorageDatabase *database)
{
	MetaDataRef **block = newMetadataBlock(L, className);
	*block = new StorageRef(mod_name, database);
}

void StorageRef::Register(lua_State *L)
{
	static const luaL_Reg methods[] = {
		{"contains", l_contains},
		{"get", l_get},
		{"get_string", l_get_string},
		{"set_string", l_set_string},
		{"get_int", l_get_int},
		{"set_int", l_set_int},
		{"get_float", l_get_float},
		{"set_float", l_set_float},
		{"get_keys", l_get_keys},
		{"to_table", l_to_table},
		{"from_table", l_from_table},
		{"equals", l_equals},
		{nullptr, nullptr},
	};
	registerMetadataClass<StorageRef>(L, methods);
}

void ModApiStorage::Initialize(lua_State *L, int top)
{
	registerFunction(L, "get_mod_storage", l_get_mod_storage, top);
}

int ModApiStorage::l_get_mod_storage(lua_State *L)
{
	size_t len;
	const char *name = luaL_checklstring(L, 1, &len);
	IGameDef *gamedef = getGameDef(L);
	ModStorageDatabase *database = gamedef ? gamedef->getModStorageDatabase() : nullptr;
	if (!database) {
		lua_pushnil(L);
		return 1;
	}
	StorageRef::create(L, std::string(name, len), database);
	return 1;
}
