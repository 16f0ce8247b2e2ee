// A server of our game whose client table records every message, players
// joined through the server's own joining step at a chosen protocol
// version, and scripted-entity doubles that record what the scripts' object
// handles do to them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "script/lua/lua_headers.h"
#include "script/lua/object_ref.h"
#include "tests/server/core/recording_clients.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "world/common/activeobjectmgr.h"
#include "world/items/tool.h"
#include "world/objects/lua_entity_controls.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"
#include "world/objects/unit_sao.h"

namespace vxtest
{

// A scripted entity as the object handles see one: outside any
// environment, registered with the scripts by hand.
class EntityDouble : public UnitSAO, public LuaEntityControls
{
public:
	explicit EntityDouble(u16 id, v3f pos = v3f()) : UnitSAO(nullptr, pos) { setId(id); }

	u8 getType() const override { return ACTIVEOBJECT_TYPE_LUAENTITY; }
	void getStaticData(std::string *result) const override { result->clear(); }
	std::string getEntityName() const override { return "test:thing"; }
	std::string getGUID() override { return "@entity" + std::to_string(getId()); }

	void setVelocity(v3f v) override { velocity = v; }
	v3f getVelocity() const override { return velocity; }
	void setAcceleration(v3f a) override { acceleration = a; }
	v3f getAcceleration() const override { return acceleration; }
	void setTextureMod(const std::string &mod) override
	{
		texture_mod = mod;
		texture_mod_sets++;
	}
	std::string getTextureMod() const override { return texture_mod; }
	void setSprite(v2s16 start, int frames, float length, bool by_camera) override
	{
		sprite = {start, frames, length, by_camera};
	}

	u32 punch(v3f dir, const ToolCapabilities *caps, ServerActiveObject *puncher,
			float time_from_last_punch, u16 initial_wear) override
	{
		punches.push_back({dir, caps ? caps->full_punch_interval : -1.0f, puncher,
				time_from_last_punch, initial_wear});
		return 77;
	}
	void rightClick(ServerActiveObject *clicker) override { clickers.push_back(clicker); }
	void setHP(s32 value, const PlayerHPChangeReason &) override
	{
		m_hp = (u16)std::clamp<s32>(value, 0, 65535);
	}
	void notifyObjectPropertiesModified() override
	{
		UnitSAO::notifyObjectPropertiesModified();
		notifications++;
	}

	struct Punch
	{
		v3f dir;
		float full_punch_interval;
		ServerActiveObject *puncher;
		float time;
		u16 initial_wear;
	};
	struct Sprite
	{
		v2s16 start;
		int frames = 0;
		float length = 0.0f;
		bool by_camera = false;
	};

	v3f velocity, acceleration;
	std::string texture_mod;
	int texture_mod_sets = 0;
	Sprite sprite;
	std::vector<Punch> punches;
	std::vector<ServerActiveObject *> clickers;
	int notifications = 0;
};

// The object id counter is per thread and survives each server: earlier
// tests of the process move it. Reset, the players joined here take the
// low ids of a fresh process, apart from the doubles' hand-picked ones.
struct ObjectIdCounter : ::ActiveObjectMgr<ServerActiveObject>
{
	static void reset() { lastUsedId() = 0; }
};

class ObjectRefServer : public StonefieldServer
{
public:
	// The players leave before the server goes: it takes down its Lua
	// state before the environment's objects.
	~ObjectRefServer()
	{
		ServerEnvironment *env = server->getEnv();
		for (PlayerSAO *sao : m_joined) {
			RemotePlayer *player = sao->getPlayer();
			player->setPlayerSAO(nullptr);
			env->removeObjectNow(sao);
			env->removePlayer(player);
		}
	}

	void start()
	{
		ObjectIdCounter::reset();
		make_clients = [this] {
			auto c = std::make_unique<RecordingClients>();
			clients = c.get();
			return c;
		};
		StonefieldServer::start();
	}

	// A player of that name at that protocol version, joined the way a
	// client's second init step joins it; its handle is in the scripts.
	PlayerSAO *join(session_t peer, const std::string &name, u16 proto = 54)
	{
		// The recording table answers for sending; the joining step reads
		// the name and version from the table's own record.
		clients->add(peer, CS_InitDone, proto)->setName(name);
		clients->CreateClient(peer);
		{
			std::lock_guard<std::recursive_mutex> lock(clients->getLock());
			RemoteClient *record = clients->lockedGetClientNoEx(peer, CS_Invalid);
			record->setName(name);
			record->net_proto_version = proto;
		}
		PlayerSAO *sao = server->StageTwoClientInit(peer);
		EXPECT_NE(sao, nullptr) << name;
		if (sao)
			m_joined.push_back(sao);
		return sao;
	}

	// What was sent to the peer with that command, oldest first.
	std::vector<std::string> sent(session_t peer, u16 command) const
	{
		std::vector<std::string> out;
		for (const RecordedMessage &m : clients->sent)
			if (m.peer_id == peer && m.command == command)
				out.push_back(m.payload);
		return out;
	}

	// Runs `push` in the state and keeps what it pushed as global `name`.
	void pushAs(const std::string &name, const std::function<void(lua_State *)> &push)
	{
		ScriptCallGuard guard(&script());
		lua_State *L = script().getStack();
		push(L);
		lua_setglobal(L, name.c_str());
	}

	// Runs the handle's __gc from the engine side, as the collector would.
	void collect(const std::string &name)
	{
		ScriptCallGuard guard(&script());
		lua_State *L = script().getStack();
		luaL_getmetatable(L, ObjectRef::className);
		lua_getfield(L, -1, "__gc");
		lua_getglobal(L, name.c_str());
		lua_call(L, 1, 0);
		lua_pop(L, 1);
	}

	RecordingClients *clients = nullptr;

private:
	std::vector<PlayerSAO *> m_joined;
};

} // namespace vxtest
