// Typed reading and writing of fields of the tables that mods hand to the
// engine, built on check_field_or_nil (table_fields.h): a getter that
// returns bool wrote its result exactly when it returns true, so callers
// express a default by setting the destination first; a wrongly typed field
// is logged once and treated as absent.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

#include "base/system/types.h"
#include "script/lua/script_types.h"
#include "script/lua/table_fields.h"

struct EnumString;
struct FlagDesc;

// A string field as a view into the Lua string, valid while the table holds
// that value. A number field is converted into `storage`, which the view
// then refers to: the view never points at text the Lua state may free.
bool getstringfield(lua_State *L, int table, const char *fieldname,
		std::string_view &result, std::string &storage);

// A number field (or numeric string) rounded to single precision; NaN and
// infinity pass.
bool getfloatfield(lua_State *L, int table, const char *fieldname, float &result);
// A boolean field; numbers and strings are wrong types.
bool getboolfield(lua_State *L, int table, const char *fieldname, bool &result);

// A number field truncated toward zero (NaN 0, clamped to 64 bits) as a
// 64-bit integer.
bool getintfield_s64(lua_State *L, int table, const char *fieldname, s64 &result);

// A number field into an integer of type T, keeping the low bits that fit:
// 70000 into a u16 gives 4464, -1 gives 65535.
template <std::integral T>
	requires(!std::same_as<T, bool>)
bool getintfield(lua_State *L, int table, const char *fieldname, T &result)
{
	s64 value;
	if (!getintfield_s64(L, table, fieldname, value))
		return false;
	result = static_cast<T>(value);
	return true;
}

// read_stringlist of the field; no type test, no message.
size_t getstringlistfield(lua_State *L, int table, const char *fieldname,
		std::vector<std::string> *result);

std::string getstringfield_default(lua_State *L, int table, const char *fieldname,
		const std::string &default_value);
int getintfield_default(lua_State *L, int table, const char *fieldname, int default_value);
float getfloatfield_default(lua_State *L, int table, const char *fieldname,
		float default_value);
bool getboolfield_default(lua_State *L, int table, const char *fieldname,
		bool default_value);
// A table field {x, y, z}: each numeric component replaces the default's
// (low 16 bits); anything but a table gives the default without a message.
v3s16 getv3s16field_default(lua_State *L, int table, const char *fieldname,
		v3s16 default_value);

// Set a field of the table at the index (relative indexes allowed).
void setstringfield(lua_State *L, int table, const char *fieldname, const std::string &value);
void setintfield(lua_State *L, int table, const char *fieldname, int value);
void setfloatfield(lua_State *L, int table, const char *fieldname, float value);
void setboolfield(lua_State *L, int table, const char *fieldname, bool value);

// The value of the enumeration entry whose name equals the string field
// (byte for byte), else the default.
int getenumfield(lua_State *L, int table, const char *fieldname, const EnumString *spec,
		int default_value);

// Flags as a flag string ("caves,nodungeons") or a table of booleans
// ({caves = true}, {nocaves = true}); flagmask (may be null) receives every
// flag the input mentions. False, with nothing written, for other values.
bool read_flags(lua_State *L, int index, const FlagDesc *flagdesc, u32 *flags, u32 *flagmask);
bool getflagsfield(lua_State *L, int table, const char *fieldname, const FlagDesc *flagdesc,
		u32 *flags, u32 *flagmask);
void push_flags_string(lua_State *L, const FlagDesc *flagdesc, u32 flags, u32 flagmask);
