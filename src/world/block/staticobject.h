// Objects stored in map blocks. Entities outlive the server's active area
// by being stored, in a StaticObject, in the block they stand in.
//
// A block's StaticObjectList holds two sets: stored objects, which exist only
// in this form until the block is activated, and active objects, whose
// stored form waits under their object id while the object lives in the
// server environment, so the block can be saved at any time with all of its
// objects.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "base/system/types.h"

class ServerActiveObject;

struct StaticObject
{
	StaticObject() = default;
	// The stored form of a live object at pos.
	StaticObject(const ServerActiveObject *s_obj, const v3f &pos);

	void serialize(std::ostream &os) const;
	void deSerialize(std::istream &is);

	// The active object type.
	u8 type = 0;
	// World units, 10 to a node.
	v3f pos;
	// The object's own state, opaque to the map; at most 65535 bytes are
	// stored.
	std::string data;
};

class StaticObjectList
{
public:
	// Id 0 is not an object id: such an object joins the stored ones. An
	// id that is already active is a broken invariant and ends the process.
	void insert(u16 id, const StaticObject &obj);
	void remove(u16 id);
	// Moves the active entry of the id to the stored objects; false when
	// the id is not active.
	bool storeActiveObject(u16 id);

	void clear()
	{
		m_active.clear();
		m_stored.clear();
	}
	void clearStored() { m_stored.clear(); }

	size_t size() const { return m_active.size() + m_stored.size(); }
	size_t getStoredSize() const { return m_stored.size(); }
	size_t getActiveSize() const { return m_active.size(); }
	const std::vector<StaticObject> &getAllStored() const { return m_stored; }
	const std::map<u16, StaticObject> &getAllActive() const { return m_active; }

	// Drops, with an error line each, the objects whose data is too long to
	// store: they are gone from the list, not only from the output. Of a
	// list of more than 65535 objects the first 65535 are written (stored,
	// then active by id) and the others left out with an error line; the
	// list itself keeps them.
	void serialize(std::ostream &os);
	// Replaces the stored objects; the active ones stay.
	void deSerialize(std::istream &is);

private:
	std::vector<StaticObject> m_stored;
	std::map<u16, StaticObject> m_active;
};
