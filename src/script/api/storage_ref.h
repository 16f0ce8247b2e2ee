// A mod's own key/value storage in the world's mod storage database (on a
// client, the client's own), handed out by core.get_mod_storage(name).
// Every call goes to the database, so two references of one name see each
// other's writes at once.
#pragma once

#include <string>

#include "script/api/metadata_ref.h"
#include "storage/mod_storage.h"

class StorageRef : public MetaDataRef
{
public:
	static constexpr const char *className = "StorageRef";

	// Pushes a new reference; the database must outlive the state.
	static void create(lua_State *L, const std::string &mod_name,
			ModStorageDatabase *database);

	static void Register(lua_State *L);

protected:
	IMetadata *getmeta(bool create) override { return &m_storage; }
	void clearMeta() override { m_storage.clear(); }

private:
	StorageRef(const std::string &mod_name, ModStorageDatabase *database) :
		m_storage(mod_name, database)
	{}

	ModStorage m_storage;
};

class ModApiStorage : public ModApiBase
{
public:
	// core.get_mod_storage.
	static void Initialize(lua_State *L, int top);

private:
	// A new reference for the named mod; nil in a state without a game
	// definition or mod storage.
	static int l_get_mod_storage(lua_State *L);
};
