#include "mapgen/objdef.h"

#include <bit>

#include "base/math/numeric.h"
#include "base/system/log.h"
#include "world/common/gamedef.h"

namespace
{

// Touches bits 0-22 only, so the uid, the top type bit and the parity bit
// read the same in a handle as in its word.
constexpr u32 HANDLE_MASK = 0x0053a9c6u;

bool equalsIgnoringAsciiCase(const std::string &a, const std::string &b)
{
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); i++) {
		char x = a[i], y = b[i];
		if (x >= 'A' && x <= 'Z')
			x = (char)(x - 'A' + 'a');
		if (y >= 'A' && y <= 'Z')
			y = (char)(y - 'A' + 'a');
		if (x != y)
			return false;
	}
	return true;
}

} // namespace

void ObjDef::cloneTo(ObjDef *def) const
{
	def->index = index;
	def->uid = uid;
	def->handle = handle;
	def->name = name;
}

ObjDefManager::ObjDefManager(IGameDef *gamedef, ObjDefType type) :
	m_objtype(type)
{
	if (gamedef)
		m_ndef = gamedef->getNodeDefManager();
}

ObjDefManager::~ObjDefManager()
{
	for (ObjDef *obj : m_objects)
		delete obj;
}

void ObjDefManager::clear()
{
	for (ObjDef *obj : m_objects)
		delete obj;
	m_objects.clear();
}

ObjDef *ObjDefManager::getByName(const std::string &name) const
{
	for (ObjDef *obj : m_objects)
		if (obj && equalsIgnoringAsciiCase(obj->name, name))
			return obj;
	return nullptr;
}

u32 ObjDefManager::add(ObjDef *obj)
{
	if (!obj->name.empty() && getByName(obj->name))
		return OBJDEF_INVALID_HANDLE;
	const u32 index = addRaw(obj);
	if (index == OBJDEF_INVALID_INDEX)
		return OBJDEF_INVALID_HANDLE;
	obj->handle = createHandle(index, m_objtype, obj->uid);
	return obj->handle;
}

ObjDef *ObjDefManager::get(u32 handle) const
{
	u32 index, uid;
	ObjDefType type;
	if (handle == OBJDEF_INVALID_HANDLE || !decodeHandle(handle, &index, &type, &uid))
		return nullptr;
	if (type != m_objtype || index >= m_objects.size())
		return nullptr;
	ObjDef *obj = m_objects[index];
	if (!obj || obj->uid != uid)
		return nullptr;
	return obj;
}

ObjDef *ObjDefManager::set(u32 handle, ObjDef *obj)
{
	ObjDef *old = get(handle);
	if (!old)
		return nullptr;
	setRaw(old->index, obj);
	obj->index = old->index;
	obj->uid = old->uid;
	obj->handle = old->handle;
	return old;
}

u32 ObjDefManager::addRaw(ObjDef *obj)
{
	if (m_objects.size() >= OBJDEF_MAX_ITEMS)
		return OBJDEF_INVALID_INDEX;
	obj->index = (u32)m_objects.size();
	obj->uid = myrand() & 0x7f;
	if (obj->uid == 0)
		obj->uid = 1;
	m_objects.push_back(obj);
	infostream << "ObjDefManager: added " << getObjectTitle() << ": name=\""
			<< obj->name << "\" index=" << obj->index << " uid=" << obj->uid
			<< std::endl;
	return obj->index;
}

ObjDef *ObjDefManager::getRaw(u32 index) const
{
	return m_objects[index];
}

ObjDef *ObjDefManager::setRaw(u32 index, ObjDef *obj)
{
	ObjDef *old = m_objects[index];
	m_objects[index] = obj;
	return old;
}

void ObjDefManager::cloneTo(ObjDefManager *mgr) const
{
	mgr->m_ndef = m_ndef;
	mgr->m_objects.reserve(m_objects.size());
	// An empty slot stays empty in the clone, so later indices still match.
	for (const ObjDef *obj : m_objects)
		mgr->m_objects.push_back(obj ? obj->clone() : nullptr);
	mgr->m_objtype = m_objtype;
}

u32 ObjDefManager::createHandle(u32 index, ObjDefType type, u32 uid)
{
	u32 word = (index & 0x3ffff) | (((u32)type & 0x3f) << 18) | ((uid & 0x7f) << 24);
	if (std::popcount(word) & 1)
		word |= 0x80000000u;
	return word ^ HANDLE_MASK;
}

bool ObjDefManager::decodeHandle(u32 handle, u32 *index, ObjDefType *type, u32 *uid)
{
	const u32 word = (handle & 0x7fffffffu) ^ HANDLE_MASK;
	const bool parity = (std::popcount(word) & 1) != 0;
	if (parity != ((handle >> 31) != 0))
		return false;
	*index = word & 0x3ffff;
	*type = (ObjDefType)((word >> 18) & 0x3f);
	*uid = (handle >> 24) & 0x7f;
	return true;
}
