#include "script/api/storage_ref.h"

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
	registerMetadataClass<StorageRef>(L, nullptr);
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
