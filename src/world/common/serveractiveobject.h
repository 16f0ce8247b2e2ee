// Server active objects: players and scripted entities that the server
// environment simulates and streams to its clients. This is what every such
// object has (id, position, the flags that end its life, its outgoing
// messages, who may see it) and the defaults of what a kind of object may
// answer differently. The environment an object lives in is reached through
// IServerObjectHost, which the server environment implements, so that the
// objects stay below the server.
#pragma once

#include <optional>
#include <queue>
#include <set>
#include <string>

#include "base/system/types.h"
#include "engine/core/aabbox3d.h"
#include "world/common/activeobject.h"
#include "world/common/itemgroup.h"

class ILuaEntityHost;
class IPlayerObjectServer;
class ServerActiveObject;
class ServerEnvironment;
class Inventory;
struct ItemStack;
struct ObjectProperties;
struct PlayerHPChangeReason;
struct ToolCapabilities;

// What an object asks of the environment it lives in.
class IServerObjectHost
{
public:
	virtual ~IServerObjectHost() = default;

	virtual ServerEnvironment *getServerEnvironment() = 0;
	// The object registered under the id (also one added during the
	// current step), or null.
	virtual ServerActiveObject *getActiveObject(u16 id) = 0;
	// Moves the object's entry in the environment's position index.
	virtual void updateObjectPos(u16 id, v3f pos) = 0;
	// Frees a particle spawner id; with remove_from_object also drops it
	// from the set of the object it belongs to.
	virtual void deleteParticleSpawner(u32 id, bool remove_from_object) = 0;
	// The game's attachment callbacks of the entity `id` (players have
	// none): it was detached from `parent`, lost or gained the `child`.
	virtual void onEntityDetach(u16 id, ServerActiveObject *parent) = 0;
	virtual void onEntityDetachChild(u16 id, ServerActiveObject *child) = 0;
	virtual void onEntityAttachChild(u16 id, ServerActiveObject *child) = 0;
	// What players' objects ask of the server; null without one.
	virtual IPlayerObjectServer *getPlayerObjectServer() { return nullptr; }
	// What scripted entities ask of their world; null without one.
	virtual ILuaEntityHost *getLuaEntityHost() { return nullptr; }
};

class ServerActiveObject : public ActiveObject
{
public:
	~ServerActiveObject() override = default;

	// A short text naming the object in log lines; a player's object gives
	// the player's name.
	virtual std::string getDescription() { return "SAO"; }
	// The environment the object lives in, whose scripts run the callbacks
	// of what the object does; null while it is in none.
	ServerEnvironment *getEnv() const { return m_env; }
	IServerObjectHost *getHost() const { return m_host; }
	// World units, 10 to a node.
	v3f getBasePosition() const { return m_base_position; }
	// Stores the position; a registered object also moves its entry in the
	// environment's position index.
	virtual void setBasePosition(v3f pos);

	// The active object type, stored with the object in its map block.
	u8 getType() const override = 0;
	// The type clients are told.
	virtual u8 getSendType() const { return getType(); }
	// What a client needs to show the object, for its protocol version.
	virtual std::string getClientInitializationData(u16 protocol_version) { return ""; }
	// Replaces `result` with the object's state as it is stored in a map
	// block; asked only when isStaticAllowed().
	virtual void getStaticData(std::string *result) const = 0;
	virtual bool isStaticAllowed() const { return true; }
	virtual bool shouldUnload() const { return true; }
	// World units the object must move from its stored place before its
	// block is stored again for it.
	virtual f32 getMinimumSavedMovement() const { return 20.0f; }
	// False when the object has none; otherwise the box in world units.
	bool getCollisionBox(core::aabbox3d<f32> *toset) const override { return false; }
	bool getSelectionBox(core::aabbox3d<f32> *toset) const override { return false; }
	bool collideWithObjects() const override { return false; }
	// The object this one is attached to, or null.
	ServerActiveObject *getParent() const override { return nullptr; }

	// The environment took the object; dtime_s is how long it was stored.
	virtual void addedToEnvironment(u32 dtime_s) {}
	// The environment is about to destroy the object.
	virtual void removingFromEnvironment() {}
	virtual void step(float dtime, bool send_recommended) {}

	virtual void setPos(const v3f &pos) { setBasePosition(pos); }
	virtual void addPos(const v3f &added_pos) { setBasePosition(m_base_position + added_pos); }
	virtual void moveTo(v3f pos, bool continuous) { setBasePosition(pos); }

	// The wear to add to the punching tool.
	virtual u32 punch(v3f dir, const ToolCapabilities *toolcap, ServerActiveObject *puncher,
			float time_from_last_punch, u16 initial_wear = 0)
	{
		return 0;
	}
	virtual void rightClick(ServerActiveObject *clicker) {}
	virtual void setHP(s32 hp, const PlayerHPChangeReason &reason) {}
	virtual u16 getHP() const { return 0; }
	virtual std::string getGUID() { return ""; }
	// The registered name of a scripted entity; empty for other objects.
	virtual std::string getEntityName() const { return ""; }

	virtual void setArmorGroups(const ItemGroupList &armor_groups) {}
	virtual const ItemGroupList &getArmorGroups() const;
	virtual ObjectProperties *accessObjectProperties() { return nullptr; }
	virtual void notifyObjectPropertiesModified() {}

	virtual Inventory *getInventory() const { return nullptr; }
	virtual void setInventoryModified() {}
	virtual std::string getWieldList() const { return ""; }
	virtual u16 getWieldIndex() const { return 0; }
	virtual bool setWieldedItem(const ItemStack &item) { return false; }

	// Marks the object to be destroyed in the environment's next step;
	// onMarkedForRemoval runs once, before the flag is set.
	void markForRemoval();
	// Marks the object to be stored into its block in the environment's
	// next step; onMarkedForDeactivation runs once, before the flag is set.
	void markForDeactivation();
	bool isPendingRemoval() const { return m_pending_removal; }
	bool isPendingDeactivation() const { return m_pending_deactivation; }
	// An object marked either way is gone for everybody but the environment.
	bool isGone() const { return m_pending_removal || m_pending_deactivation; }

	// Who may see the object: unset is everybody.
	const std::optional<std::set<std::string>> &getObservers() const { return m_observers; }
	void setObservers(std::optional<std::set<std::string>> observers);
	// The own set narrowed by the parent's effective set; cached.
	const std::optional<std::set<std::string>> &getEffectiveObservers();
	void invalidateEffectiveObservers() { m_effective_observers.reset(); }
	// Drops the cache of this object and of every ancestor, then computes.
	const std::optional<std::set<std::string>> &recalculateEffectiveObservers();
	bool isEffectivelyObservedBy(const std::string &player_name);

	// SpawnInfant: tells a client that knows this object about a child.
	std::string generateUpdateInfantCommand(u16 infant_id, u16 protocol_version);

	// Messages waiting for the environment, oldest first.
	std::queue<ActiveObjectMessage> m_messages_out;
	// Moves every waiting message to the back of `queue`.
	void dumpMessages(std::queue<ActiveObjectMessage> &queue);

	// How many clients know the object; the server step keeps it.
	u16 m_known_by_count = 0;
	// Whether the stored copy of the object is in a block, and which.
	bool m_static_exists = false;
	v3s16 m_static_block = v3s16(1337, 1337, 1337);

	// Particle spawners deleted with the object.
	std::set<u32> m_attached_particle_spawners;

	// Set by markForRemoval / markForDeactivation; kept public for the map
	// code that only reads them.
	bool m_pending_removal = false;
	bool m_pending_deactivation = false;

protected:
	// The id is given when the environment adds the object.
	ServerActiveObject() : ActiveObject(0) {}
	ServerActiveObject(IServerObjectHost *host, v3f pos);

	virtual void onMarkedForRemoval() {}
	virtual void onMarkedForDeactivation() {}
	// Detaches the object's particle spawners from the environment.
	void removeAttachedParticleSpawners();

	IServerObjectHost *m_host = nullptr;
	ServerEnvironment *m_env = nullptr;
	v3f m_base_position;

private:
	std::optional<std::set<std::string>> m_observers;
	// Empty: not computed; holding an empty optional: everybody.
	std::optional<std::optional<std::set<std::string>>> m_effective_observers;
};
