// Active objects: players and scripted entities, which the server
// simulates and streams to its clients. ActiveObject is what the server's
// and the client's objects share; ActiveObjectMessage is one command for
// one object on its way from the server to the clients.
#pragma once

#include <string>

#include "base/system/types.h"
#include "engine/core/aabbox3d.h"

// The ids of objects: unique among the objects of one environment; 0 is
// no object.
typedef u16 object_t;

// Active object types.
enum ActiveObjectType : u8
{
	ACTIVEOBJECT_TYPE_INVALID = 0,
	ACTIVEOBJECT_TYPE_LUAENTITY = 7,
	ACTIVEOBJECT_TYPE_PLAYER = 100,
	// What clients are told both kinds are.
	ACTIVEOBJECT_TYPE_GENERIC = 101,
};

// The most objects in one attachment chain, counted from its top to its
// bottom. Games attach a few deep (a rider, its saddle, a held item); both
// sides refuse an attachment that would make a chain longer.
constexpr size_t ATTACHMENT_CHAIN_MAX = 32;

class ActiveObject
{
public:
	explicit ActiveObject(object_t id) : m_id(id) {}
	virtual ~ActiveObject() = default;

	object_t getId() const { return m_id; }
	void setId(object_t id) { m_id = id; }

	virtual u8 getType() const = 0;
	// False when the object has none; otherwise the box in world units.
	virtual bool getCollisionBox(core::aabbox3d<f32> *toset) const { return false; }
	virtual bool getSelectionBox(core::aabbox3d<f32> *toset) const { return false; }
	virtual bool collideWithObjects() const { return false; }
	// The object this one is attached to, or null.
	virtual ActiveObject *getParent() const { return nullptr; }

	// Attachments: objects that keep none ignore them.
	virtual void setAttachment(object_t parent_id, const std::string &bone, v3f position,
			v3f rotation, bool force_visible)
	{
	}
	virtual void getAttachment(object_t *parent_id, std::string *bone, v3f *position,
			v3f *rotation, bool *force_visible) const
	{
	}
	virtual void clearChildAttachments() {}
	virtual void clearParentAttachment()
	{
		setAttachment(0, "", v3f(0, 0, 0), v3f(0, 0, 0), false);
	}
	virtual void addAttachmentChild(object_t child_id) {}
	virtual void removeAttachmentChild(object_t child_id) {}

protected:
	object_t m_id;
};

struct ActiveObjectMessage
{
	ActiveObjectMessage(object_t id, bool reliable = true, std::string data = "") :
		id(id), reliable(reliable), data(std::move(data))
	{}

	// The id, then the data with a u16 length. Data over 65535 bytes throws
	// SerializationError and leaves the buffer as it was. `reliable` only
	// picks the channel and is not written.
	void appendTo(std::string &buffer) const;

	object_t id;
	bool reliable;
	std::string data;
};
