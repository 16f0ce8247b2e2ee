#include "server/lua/player_meta_ref.h"

#include "net/protocol/networkprotocol.h"
#include "script/api/storage_ref.h"
#include "script/lua/lua_headers.h"
#include "script/lua/object_ref.h"
#include "server/lua/node_meta_ref.h"
#include "server/world/serverenvironment.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

void PlayerMetaRef::create(lua_State *L, ServerEnvironment *env, std::string_view name)
{
	MetaDataRef **block = newMetadataBlock(L, className);
	*block = new PlayerMetaRef(env, name);
}

IMetadata *PlayerMetaRef::getmeta(bool)
{
	for (RemotePlayer *player : m_env->getPlayers()) {
		if (player->getName() != m_name)
			continue;
		PlayerSAO *sao = player->getPlayerSAO();
		if (player->getPeerId() == PEER_ID_INEXISTENT || !sao)
			return nullptr;
		return &sao->getMeta();
	}
	return nullptr;
}

void PlayerMetaRef::clearMeta()
{
	if (IMetadata *meta = getmeta(false))
		meta->clear();
}

void PlayerMetaRef::Register(lua_State *L)
{
	registerMetadataClass<PlayerMetaRef>(L, nullptr);
}

namespace
{

// player:get_meta(): nothing for a stale handle, an entity or a player
// object without its player record.
int l_object_get_meta(lua_State *L)
{
	ServerActiveObject *object = ObjectRef::getobject(ObjectRef::checkObject(L, 1));
	if (!object || object->getType() != ACTIVEOBJECT_TYPE_PLAYER)
		return 0;
	RemotePlayer *player = static_cast<PlayerSAO *>(object)->getPlayer();
	if (!player)
		return 0;
	auto *env = dynamic_cast<ServerEnvironment *>(ModApiBase::getEnv(L));
	if (!env)
		return 0;
	PlayerMetaRef::create(L, env, player->getName());
	return 1;
}

} // namespace

void register_server_metadata_classes(lua_State *L, int top)
{
	NodeMetaRef::Register(L);
	PlayerMetaRef::Register(L);
	static const luaL_Reg object_methods[] = {
		{"get_meta", l_object_get_meta},
		{nullptr, nullptr},
	};
	ObjectRef::addMethods(L, object_methods);
	StorageRef::Register(L);
	ModApiStorage::Initialize(L, top);
}
