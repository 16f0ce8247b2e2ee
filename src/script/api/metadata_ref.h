// The Lua side of string metadata: one base class whose methods (strings,
// integers, floats, keys, tables, equality) work over any IMetadata, and
// a subclass per place the metadata lives (item stacks, nodes, players,
// mods), which decides how the metadata is found, created, cleared and
// whom a change is told to.
//
// A userdata of a metadata class holds one MetaDataRef pointer; the
// userdata owns the object. The shared methods accept exactly the
// userdata whose metatable is one of the registered metadata classes: a
// userdata of any other class (even one whose metatable was made to look
// alike) is refused, since its block is not a MetaDataRef.
#pragma once

#include <string>
#include <vector>

#include "script/lua/mod_api_base.h"

class IMetadata;

class MetaDataRef : public ModApiBase
{
public:
	virtual ~MetaDataRef() = default;

protected:
	// After a write that changed something: the key, or null when any
	// number of keys may have changed.
	virtual void reportMetadataChange(const std::string *name = nullptr) {}
	// The metadata, or null. With create set a subclass may make missing
	// metadata first, and may still answer null when it cannot.
	virtual IMetadata *getmeta(bool create) = 0;
	virtual void clearMeta() = 0;
	// Fills the table on top of the stack: "fields".
	virtual void handleToTable(lua_State *L, IMetadata *meta);
	// Reads the "fields" of the table at the index into the metadata.
	virtual bool handleFromTable(lua_State *L, int table, IMetadata *meta);
	// Refuses (LuaError) a key the store cannot keep; called before
	// anything is written under it.
	virtual void checkKey(const std::string &key) const {}

	// The reference at the index: the argument error naming
	// "MetaDataRef" for any other value.
	static MetaDataRef *checkMetadataRef(lua_State *L, int narg);

	// The object of a userdata of exactly the class T: the Lua runtime's
	// argument error for any other value, "Object of type <class> has
	// been deleted already" for a collected one.
	template <typename T>
	static T *checkObject(lua_State *L, int narg)
	{
		return static_cast<T *>(checkClassBlock(L, narg, T::className));
	}

	// Pushes a new userdata of the class holding null and returns its
	// block, to be set to the object once it is made.
	static MetaDataRef **newMetadataBlock(lua_State *L, const char *class_name);

	// Makes the class's metatable (the shared methods, the class's own
	// `extra` ones, "__eq", "__gc" and the "metadata_class" field) and
	// records it as a metadata class. A read-only class gets the reading
	// methods alone.
	template <typename T>
	static void registerMetadataClass(lua_State *L, const luaL_Reg *extra,
			bool writable = true)
	{
		// The table is built out of line, where luaL_Reg is complete (a
		// header of the layer only forward-declares it).
		registerWithMethodTable(L, extra, writable,
				[](lua_State *L, const luaL_Reg *methods) { registerClass<T>(L, methods, metamethods); });
		markMetadataClass(L, T::className);
	}

	// The shared methods, for the subclasses' tables.
	static int l_contains(lua_State *L);
	static int l_get(lua_State *L);
	static int l_get_string(lua_State *L);
	static int l_set_string(lua_State *L);
	static int l_get_int(lua_State *L);
	static int l_set_int(lua_State *L);
	static int l_get_float(lua_State *L);
	static int l_set_float(lua_State *L);
	static int l_get_keys(lua_State *L);
	static int l_to_table(lua_State *L);
	static int l_from_table(lua_State *L);
	static int l_equals(lua_State *L);

private:
	static MetaDataRef *checkClassBlock(lua_State *L, int narg, const char *class_name);
	static const luaL_Reg metamethods[];
	// The shared methods (all, or the reading ones), then `extra`, then
	// the closing empty entry.
	static std::vector<luaL_Reg> methodTable(const luaL_Reg *extra, bool writable);
	// Hands methodTable(extra, writable) to `add` while it lives.
	static void registerWithMethodTable(lua_State *L, const luaL_Reg *extra, bool writable,
			void (*add)(lua_State *L, const luaL_Reg *methods));
	// Sets "metadata_class" and records the metatable as a metadata one.
	static void markMetadataClass(lua_State *L, const char *class_name);
	static int gc_object(lua_State *L);
	// Writes the value under the key through getmeta and reports it.
	void storeValue(const std::string &key, std::string_view value);
};

// The text as the C library's atoi reads it (blanks, a sign, digits up to
// the first other character), clamped to the signed 32-bit range.
int metadata_text_to_int(std::string_view text);
// The whole text as a C-locale double; 0 for an empty text or one that is
// not a number to its end.
double metadata_text_to_float(const std::string &text);
// 17 significant digits ("%.17g" in the C locale), or inf, -inf, nan.
std::string metadata_float_to_text(double value);
