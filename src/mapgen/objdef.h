// The registry scheme shared by biomes, ores, decorations and schematics:
// a manager owns its objects in registration order and hands out 32-bit
// handles that pack the index, the kind and a small random uid with a
// parity bit, so a stale handle, one of another kind or a plain small
// number is refused instead of reaching the wrong object.
#pragma once

#include <string>
#include <vector>

#include "base/system/types.h"

class IGameDef;
class NodeDefManager;

enum ObjDefType : u32
{
	OBJDEF_GENERIC = 0,
	OBJDEF_BIOME = 1,
	OBJDEF_ORE = 2,
	OBJDEF_DECORATION = 3,
	OBJDEF_SCHEMATIC = 4,
};

constexpr u32 OBJDEF_INVALID_INDEX = 0xffffffffu;
constexpr u32 OBJDEF_INVALID_HANDLE = 0;
constexpr u32 OBJDEF_MAX_ITEMS = 1u << 18;

class ObjDef
{
public:
	virtual ~ObjDef() = default;
	virtual ObjDef *clone() const = 0;

	u32 index = 0;
	u32 uid = 0;
	u32 handle = 0;
	std::string name;

protected:
	void cloneTo(ObjDef *def) const;
};

class ObjDefManager
{
public:
	ObjDefManager(IGameDef *gamedef, ObjDefType type);
	virtual ~ObjDefManager();
	ObjDefManager(const ObjDefManager &) = delete;
	ObjDefManager &operator=(const ObjDefManager &) = delete;

	virtual const char *getObjectTitle() const { return "ObjDef"; }
	virtual void clear();
	virtual ObjDef *getByName(const std::string &name) const;

	// 0 for a duplicate name or a full manager.
	virtual u32 add(ObjDef *obj);
	virtual ObjDef *get(u32 handle) const;
	// Returns the replaced object, which the caller then owns; none (and
	// obj still the caller's) when the handle is refused.
	virtual ObjDef *set(u32 handle, ObjDef *obj);

	// Unchecked slot access; the index must be below getNumObjects().
	virtual u32 addRaw(ObjDef *obj);
	virtual ObjDef *getRaw(u32 index) const;
	virtual ObjDef *setRaw(u32 index, ObjDef *obj);

	size_t getNumObjects() const { return m_objects.size(); }
	ObjDefType getType() const { return m_objtype; }
	const NodeDefManager *getNodeDef() const { return m_ndef; }

	static u32 createHandle(u32 index, ObjDefType type, u32 uid);
	static bool decodeHandle(u32 handle, u32 *index, ObjDefType *type, u32 *uid);

protected:
	ObjDefManager() = default;
	// Fills an empty manager of the same kind with clones of every object.
	void cloneTo(ObjDefManager *mgr) const;

	const NodeDefManager *m_ndef = nullptr;
	std::vector<ObjDef *> m_objects;
	ObjDefType m_objtype = OBJDEF_GENERIC;
};
