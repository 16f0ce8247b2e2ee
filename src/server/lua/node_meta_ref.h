// The metadata of the node at a map position: strings, the node's
// inventory and its private keys. A reference names the position, not an
// object, so it stays valid while the metadata is removed and made again
// and while the block leaves memory and comes back. Every change is told
// to the map's event receivers: the server marks the block for saving and
// sends the node's metadata to clients unless the changed key is private.
//
// A client-side reference (for client-side mods) wraps metadata the
// client map holds and only reads it.
#pragma once

#include "base/system/types.h"
#include "engine/core/vector3d.h"
#include "script/api/metadata_ref.h"

class Map;
class ServerEnvironment;

class NodeMetaRef : public MetaDataRef
{
public:
	static constexpr const char *className = "NodeMetaRef";

	// The longest key the block format can store.
	static constexpr size_t MAX_KEY_LENGTH = 65535;

	// A server reference to the node at p.
	static void create(lua_State *L, v3s16 p, ServerEnvironment *env);
	// A read-only reference to metadata the caller keeps alive as long as
	// the reference can be used; meta may be null.
	static void createClient(lua_State *L, IMetadata *meta);
	// A read-only reference to the metadata of the node at p in a client's
	// map, looked up on every use: a block that leaves memory or is
	// replaced cannot leave the reference pointing at freed metadata. Once
	// metadata that was there is gone, uses raise "deleted already".
	static void createClient(lua_State *L, Map *map, v3s16 p);

	// The server's table of methods and the client's read-only one.
	static void Register(lua_State *L);
	static void RegisterClient(lua_State *L);

protected:
	IMetadata *getmeta(bool create) override;
	void clearMeta() override;
	void reportMetadataChange(const std::string *name = nullptr) override;
	void handleToTable(lua_State *L, IMetadata *meta) override;
	bool handleFromTable(lua_State *L, int table, IMetadata *meta) override;
	void checkKey(const std::string &key) const override;

private:
	NodeMetaRef(v3s16 p, ServerEnvironment *env) : m_p(p), m_env(env) {}
	explicit NodeMetaRef(IMetadata *meta) : m_is_local(true), m_local_meta(meta) {}
	NodeMetaRef(Map *map, v3s16 p, bool had_meta) :
		m_is_local(true), m_p(p), m_client_map(map), m_had_meta(had_meta)
	{}

	// Tells the map's receivers; removes metadata left empty when asked.
	void reportChange(const std::string *name, bool remove_if_empty);

	static int l_get_inventory(lua_State *L);
	static int l_mark_as_private(lua_State *L);

	bool m_is_local = false;
	v3s16 m_p;
	ServerEnvironment *m_env = nullptr;
	IMetadata *m_local_meta = nullptr;
	// The client form that looks its metadata up by position.
	Map *m_client_map = nullptr;
	bool m_had_meta = false;
};
