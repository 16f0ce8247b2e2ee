// The client's copy of an object the server announced (an entity or a
// player), and the registry of the object kinds the client can build by
// the type number the server sends.
//
// The drawing of an object belongs to the rendering layer; here is what
// the environment and the object registry call on every object.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "base/system/types.h"
#include "engine/core/quaternion.h"
#include "world/common/activeobject.h"
#include "world/common/itemgroup.h"
#include "world/common/pointedthing.h"
#include "world/objects/object_properties.h"

class Client;
class ClientEnvironment;
class ITextureSource;
struct ItemStack;
namespace engine::scene
{
class ISceneManager;
class ISceneNode;
class IAnimatedMeshSceneNode;
}

class ClientActiveObject : public ActiveObject
{
public:
	ClientActiveObject(object_t id, Client *client, ClientEnvironment *env) :
			ActiveObject(id), m_client(client), m_env(env)
	{
	}
	~ClientActiveObject() override = default;

	// The init data the server sent with the object; throws
	// SerializationError when it cannot be read.
	virtual void initialize(const std::string &data) {}
	// One object message; throws SerializationError when it cannot be read.
	virtual void processMessage(const std::string &data) {}
	virtual void step(float dtime, ClientEnvironment *env) {}

	virtual void addToScene(ITextureSource *tsrc, engine::scene::ISceneManager *smgr) {}
	// permanent: the object is being deleted, not only hidden.
	virtual void removeFromScene(bool permanent) {}
	virtual void updateLight(u32 day_night_ratio) {}

	// World units.
	virtual v3f getPosition() const { return v3f(0, 0, 0); }
	// World units per second.
	virtual v3f getVelocity() const { return v3f(0, 0, 0); }
	// Null while the object is not in the scene or draws nothing.
	virtual engine::scene::ISceneNode *getSceneNode() const { return nullptr; }
	virtual engine::scene::IAnimatedMeshSceneNode *getAnimatedMeshSceneNode() const
	{
		return nullptr;
	}
	virtual bool doShowSelectionBox() { return true; }
	// The texts shown when the player points at the object, and in the
	// debug view.
	virtual std::string infoText() { return ""; }
	virtual std::string debugInfoText() { return ""; }
	// True when the object handled the punch itself; by default the punch
	// only goes to the server.
	virtual bool directReportPunch(v3f dir, const ItemStack *punchitem = nullptr,
			const ItemStack *hand_item = nullptr, float time_from_last_punch = 1000000.0f)
	{
		return false;
	}
	virtual bool isLocalPlayer() const { return false; }
	virtual bool isPlayer() const { return false; }
	// What its properties say about climbing ledges while it moves: the
	// step height in world units and the step-up mode.
	virtual f32 getStepHeight() const { return 0.0f; }
	virtual StepUpMode getStepUpMode() const { return STEPUP_LEGACY; }
	virtual const std::string &getName() const
	{
		static const std::string none;
		return none;
	}
	virtual const ItemGroupList &getArmorGroups() const
	{
		static const ItemGroupList none;
		return none;
	}
	// What the object's properties say about pointing at it.
	virtual PointabilityType getPointability() const { return POINTABLE; }
	// True when the selection box turns with the object; *rotation is then
	// the object's absolute rotation.
	virtual bool getSelectionRotation(core::quaternion *rotation) const { return false; }

	// The ids of the objects attached to this one; none by default.
	virtual const std::unordered_set<object_t> &getAttachmentChildIds() const;
	virtual void updateAttachments() {}

	// A new object of a registered type, or null (with a warning) when no
	// kind is registered for it.
	using Factory = std::function<std::unique_ptr<ClientActiveObject>(Client *,
			ClientEnvironment *)>;
	static std::unique_ptr<ClientActiveObject> create(ActiveObjectType type, Client *client,
			ClientEnvironment *env);
	// The first factory registered for a type stays; later ones are
	// ignored.
	static void registerType(u16 type, Factory factory);

protected:
	Client *m_client;
	ClientEnvironment *m_env;
};

// An object with its distance to a query's reference point; which distance
// depends on the query.
struct DistanceSortedActiveObject
{
	ClientActiveObject *obj;
	f32 d;

	DistanceSortedActiveObject(ClientActiveObject *obj, f32 d) : obj(obj), d(d) {}
	bool operator<(const DistanceSortedActiveObject &other) const { return d < other.d; }
};
