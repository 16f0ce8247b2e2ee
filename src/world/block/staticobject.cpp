#include "world/block/staticobject.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "base/encoding/serialize.h"
#include "base/system/debug.h"
#include "base/system/log.h"
#include "world/common/serveractiveobject.h"

namespace
{

// The count of the stored list is a u16.
constexpr size_t MAX_STORED_OBJECTS = 0xFFFF;

bool has_excessive_data(const StaticObject &obj)
{
	if (obj.data.size() <= STRING_MAX_LEN)
		return false;
	errorstream << "StaticObjectList::serialize(): object has excessive static data ("
			<< obj.data.size() << "), deleting it." << std::endl;
	return true;
}

} // namespace

StaticObject::StaticObject(const ServerActiveObject *s_obj, const v3f &pos_) :
	type(s_obj->getType()), pos(pos_)
{
	s_obj->getStaticData(&data);
}

void StaticObject::serialize(std::ostream &os) const
{
	writeU8(os, type);
	// Clamped into the fixed-point range (NaN stores 0), so no position
	// converts undefinedly.
	writeV3F1000(os, pos);
	os << serializeString16(data);
}

void StaticObject::deSerialize(std::istream &is)
{
	type = readU8(is);
	pos = readV3F1000(is);
	data = deSerializeString16(is);
}

void StaticObjectList::insert(u16 id, const StaticObject &obj)
{
	if (id == 0) {
		m_stored.push_back(obj);
		return;
	}
	if (m_active.find(id) != m_active.end()) {
		dstream << "ERROR: StaticObjectList::insert(): id already exists" << std::endl;
		FATAL_ERROR("StaticObjectList::insert()");
	}
	m_active.emplace(id, obj);
}

void StaticObjectList::remove(u16 id)
{
	if (m_active.erase(id) == 0)
		warningstream << "StaticObjectList::remove(): id=" << id << " not found" << std::endl;
}

bool StaticObjectList::storeActiveObject(u16 id)
{
	const auto it = m_active.find(id);
	if (it == m_active.end())
		return false;
	m_stored.push_back(it->second);
	m_active.erase(it);
	return true;
}

void StaticObjectList::serialize(std::ostream &os)
{
	m_stored.erase(std::remove_if(m_stored.begin(), m_stored.end(), has_excessive_data),
			m_stored.end());
	for (auto it = m_active.begin(); it != m_active.end();) {
		if (has_excessive_data(it->second))
			it = m_active.erase(it);
		else
			++it;
	}

	writeU8(os, 0); // version
	const size_t count = size();
	// Writing a count of 0 for a list this long would lose every object at
	// the next load; keeping the first ones loses only the surplus.
	if (count > MAX_STORED_OBJECTS) {
		errorstream << "StaticObjectList::serialize(): too many objects (" << count
				<< ") in list, not writing " << count - MAX_STORED_OBJECTS
				<< " of them to disk." << std::endl;
	}
	const size_t written = std::min(count, MAX_STORED_OBJECTS);
	writeU16(os, (u16)written);

	size_t left = written;
	for (const StaticObject &obj : m_stored) {
		if (left-- == 0)
			return;
		obj.serialize(os);
	}
	for (const auto &[id, obj] : m_active) {
		if (left-- == 0)
			return;
		obj.serialize(os);
	}
}

void StaticObjectList::deSerialize(std::istream &is)
{
	if (!m_active.empty()) {
		errorstream << "StaticObjectList::deSerialize(): deserializing objects while "
				<< m_active.size() << " active objects already exist (not cleared). "
				<< m_stored.size() << " stored objects _were_ cleared" << std::endl;
	}
	m_stored.clear();

	readU8(is); // version, ignored
	const u16 count = readU16(is);
	for (u16 i = 0; i < count; i++) {
		StaticObject obj;
		obj.deSerialize(is);
		m_stored.push_back(std::move(obj));
	}
}
