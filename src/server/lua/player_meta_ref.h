// The stored metadata of a player, named by the player's name: it reaches
// the metadata only while a player of that name is connected, so a
// reference kept after the player left reads as empty and drops writes,
// and works again when the player comes back. The player database saves
// the metadata with the player.
#pragma once

#include <string>
#include <string_view>

#include "script/api/metadata_ref.h"

class ServerEnvironment;

class PlayerMetaRef : public MetaDataRef
{
public:
	static constexpr const char *className = "PlayerMetaRef";

	// Pushes a new reference to the named player's metadata.
	static void create(lua_State *L, ServerEnvironment *env, std::string_view name);

	static void Register(lua_State *L);

protected:
	IMetadata *getmeta(bool create) override;
	void clearMeta() override;

private:
	PlayerMetaRef(ServerEnvironment *env, std::string_view name) : m_env(env), m_name(name) {}

	ServerEnvironment *m_env;
	std::string m_name;
};

// The server state's metadata classes (nodes, players, mod storage),
// core.get_mod_storage and the object method get_meta of players; item
// stack metadata comes with the item stacks. ObjectRef::Register ran.
void register_server_metadata_classes(lua_State *L, int top);
