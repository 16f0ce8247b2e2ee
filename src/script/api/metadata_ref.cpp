#include "script/api/metadata_ref.h"

#include <climits>
#include <cmath>

#include "base/text/string.h"
#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_errors.h"
#include "world/items/metadata.h"

namespace
{

// The registry key of the set of metadata metatables (metatable -> true).
char metatable_set_key;

void push_metatable_set(lua_State *L)
{
	lua_pushlightuserdata(L, &metatable_set_key);
	lua_rawget(L, LUA_REGISTRYINDEX);
}

// Whether the value at the index is a userdata of a metadata class.
bool is_metadata_userdata(lua_State *L, int index)
{
	if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index))
		return false;
	push_metatable_set(L);
	if (!lua_istable(L, -1)) {
		lua_pop(L, 2);
		return false;
	}
	lua_pushvalue(L, -2);
	lua_rawget(L, -2);
	const bool found = lua_toboolean(L, -1);
	lua_pop(L, 3);
	return found;
}

// Keys end at their first zero byte.
std::string check_meta_key(lua_State *L, int index)
{
	return luaL_checkstring(L, index);
}

std::string_view check_value(lua_State *L, int index)
{
	size_t len;
	const char *value = luaL_checklstring(L, index, &len);
	return std::string_view(value, len);
}

// The value of the key after "${key}" resolution, or null when the key is
// absent.
const std::string *resolved_value(IMetadata *meta, const std::string &key,
		std::string *raw_place, std::string *place)
{
	const std::string *raw = meta->getStringRaw(key, raw_place);
	if (!raw)
		return nullptr;
	return &meta->resolveString(*raw, place, 0, true);
}

} // namespace

int metadata_text_to_int(std::string_view text)
{
	size_t i = 0;
	// The C locale's blanks, as atoi skips them.
	while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
		i++;
	bool negative = false;
	if (i < text.size() && (text[i] == '+' || text[i] == '-'))
		negative = text[i++] == '-';
	long long value = 0;
	for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
		value = value * 10 + (text[i] - '0');
		// Past the range already: the rest cannot bring it back.
		if (value > (long long)INT_MAX + 1)
			value = (long long)INT_MAX + 1;
	}
	if (negative)
		value = -value;
	if (value > INT_MAX)
		return INT_MAX;
	if (value < INT_MIN)
		return INT_MIN;
	return (int)value;
}

double metadata_text_to_float(const std::string &text)
{
	// A zero byte ends the C text early: the number does not reach the end.
	if (text.find('\0') != std::string::npos)
		return 0.0;
	return my_string_to_double(text).value_or(0.0);
}

std::string metadata_float_to_text(double value)
{
	return my_double_to_string(value);
}

MetaDataRef **MetaDataRef::newMetadataBlock(lua_State *L, const char *class_name)
{
	return reinterpret_cast<MetaDataRef **>(newObjectBlock(L, class_name));
}

MetaDataRef *MetaDataRef::checkClassBlock(lua_State *L, int narg, const char *class_name)
{
	auto **block = static_cast<MetaDataRef **>(luaL_checkudata(L, narg, class_name));
	if (!*block)
		luaL_error(L, "Object of type %s has been deleted already", class_name);
	return *block;
}

MetaDataRef *MetaDataRef::checkMetadataRef(lua_State *L, int narg)
{
	if (!is_metadata_userdata(L, narg))
		luaL_typerror(L, narg, "MetaDataRef");
	auto **block = static_cast<MetaDataRef **>(lua_touserdata(L, narg));
	if (!*block)
		luaL_error(L, "Object of type MetaDataRef has been deleted already");
	return *block;
}

int MetaDataRef::gc_object(lua_State *L)
{
	if (!is_metadata_userdata(L, 1))
		return 0;
	auto **block = static_cast<MetaDataRef **>(lua_touserdata(L, 1));
	MetaDataRef *object = *block;
	*block = nullptr;
	delete object;
	return 0;
}

const luaL_Reg MetaDataRef::metamethods[] = {
	{"__eq", l_equals},
	{"__gc", gc_object},
	{nullptr, nullptr},
};

std::vector<luaL_Reg> MetaDataRef::methodTable(const luaL_Reg *extra, bool writable)
{
	static const luaL_Reg reading[] = {
		{"contains", l_contains},
		{"get", l_get},
		{"get_string", l_get_string},
		{"get_int", l_get_int},
		{"get_float", l_get_float},
		{"get_keys", l_get_keys},
		{"to_table", l_to_table},
		{nullptr, nullptr},
	};
	static const luaL_Reg writing[] = {
		{"set_string", l_set_string},
		{"set_int", l_set_int},
		{"set_float", l_set_float},
		{"from_table", l_from_table},
		{"equals", l_equals},
		{nullptr, nullptr},
	};
	std::vector<luaL_Reg> methods;
	for (const luaL_Reg *list : {reading, writable ? writing : nullptr, extra}) {
		for (const luaL_Reg *m = list; m && m->name; m++)
			methods.push_back(*m);
	}
	methods.push_back({nullptr, nullptr});
	return methods;
}

void MetaDataRef::registerWithMethodTable(lua_State *L, const luaL_Reg *extra, bool writable,
		void (*add)(lua_State *L, const luaL_Reg *methods))
{
	const std::vector<luaL_Reg> methods = methodTable(extra, writable);
	add(L, methods.data());
}

void MetaDataRef::markMetadataClass(lua_State *L, const char *class_name)
{
	luaL_getmetatable(L, class_name);
	const int metatable = lua_gettop(L);
	lua_pushstring(L, class_name);
	lua_setfield(L, metatable, "metadata_class");

	push_metatable_set(L);
	if (!lua_istable(L, -1)) {
		lua_pop(L, 1);
		lua_newtable(L);
		lua_pushlightuserdata(L, &metatable_set_key);
		lua_pushvalue(L, -2);
		lua_rawset(L, LUA_REGISTRYINDEX);
	}
	lua_pushvalue(L, metatable);
	lua_pushboolean(L, 1);
	lua_rawset(L, -3);
	lua_settop(L, metatable - 1);
}

void MetaDataRef::handleToTable(lua_State *L, IMetadata *meta)
{
	StringMap place;
	const StringMap &fields = meta->getStrings(&place);
	lua_createtable(L, 0, static_cast<int>(fields.size()));
	for (const auto &[key, value] : fields) {
		push_string(L, key);
		push_string(L, value);
		lua_rawset(L, -3);
	}
	lua_setfield(L, -2, "fields");
}

bool MetaDataRef::handleFromTable(lua_State *L, int table, IMetadata *meta)
{
	lua_getfield(L, table, "fields");
	if (!lua_istable(L, -1)) {
		lua_pop(L, 1);
		return true;
	}
	const int fields = lua_gettop(L);
	lua_pushnil(L);
	while (lua_next(L, fields) != 0) {
		// lua_tolstring would turn a number key into text in place and
		// break the iteration.
		if (lua_type(L, -2) != LUA_TSTRING)
			throw LuaError("from_table: the keys of \"fields\" must be strings");
		size_t key_len;
		const char *key = lua_tolstring(L, -2, &key_len);
		if (lua_type(L, -1) == LUA_TNUMBER) {
			log_deprecated(L, "Passing `fields` with number values is deprecated and "
					"may result in loss of precision.", 1);
		}
		std::string name(key, key_len);
		const int value_type = lua_type(L, -1);
		if (value_type != LUA_TSTRING && value_type != LUA_TNUMBER) {
			throw LuaError("from_table: the value of \"fields\" key \"" + name +
					"\" is a " + lua_typename(L, value_type) + ", not a string");
		}
		checkKey(name);
		size_t value_len;
		const char *value = lua_tolstring(L, -1, &value_len);
		meta->setString(name, std::string_view(value, value_len));
		lua_pop(L, 1);
	}
	lua_pop(L, 1);
	return true;
}

void MetaDataRef::storeValue(const std::string &key, std::string_view value)
{
	checkKey(key);
	IMetadata *meta = getmeta(!value.empty());
	if (meta && meta->setString(key, value))
		reportMetadataChange(&key);
}

int MetaDataRef::l_contains(lua_State *L)
{
	MetaDataRef *ref = checkMetadataRef(L, 1);
	const std::string key = check_meta_key(L, 2);
	IMetadata *meta = ref->getmeta(false);
	if (!meta)
		return 0;
	lua_pushboolean(L, meta->contains(key));
	return 1;
}

int MetaDataRef::l_get(lua_State *L)
{
	MetaDataRef *ref = checkMetadataRef(L, 1);
	const std::string key = check_meta_key(L, 2);
	IMetadata *meta = ref->getmeta(false);
	if (!meta)
		return 0;
	std::string raw, place;
	if (const std::string *value = resolved_value(meta, key, &raw, &place))
		push_string(L, *value);
	else
		lua_pushnil(L);
	return 1;
}

int MetaDataRef::l_get_string(lua_State *L)
{
	MetaDataRef *ref = checkMetadataRef(L, 1);
	const std::string key = check_meta_key(L, 2);
	IMetadata *meta = ref->getmeta(false);
	std::string raw, place;
	const std::string *value = meta ? resolved_value(meta, key, &raw, &place) : nullptr;
	if (value)
		push_string(L, *value);
	else
		lua_pushliteral(L, "");
	return 1;
}

int MetaDataRef::l_set_string(lua_State *L)
{
	MetaDataRef *ref = checkMetadataRef(L, 1);
	const std::string key = check_meta_key(L, 2);
	std::string_view value;
	if (lua_isnoneornil(L, 3)) {
		log_deprecated(L, "Value passed to set_string is nil. This behaviour is "
				"undocumented and will result in an error in the future.", 1, true);
	} else {
		value = check_value(L, 3);
	}
	ref->storeValue(key, value);
	return 0;
}

int MetaDataRef::l_get_int(lua_State *L)
{
	MetaDataRef *ref = checkMetadataRef(L, 1);
	const std::string key = check_meta_key(L, 2);
	IMetadata *meta = ref->getmeta(false);
	std::string raw, place;
	const std::string *value = meta ? resolved_value(meta, key, &raw, &place) : nullptr;
	lua_pushnumber(L, value ? metadata_text_to_int(*value) : 0);
	return 1;
}

int MetaDataRef::l_set_int(lua_State *L)
{
	MetaDataRef *ref = checkMetadataRef(L, 1);
	const std::string key = check_meta_key(L, 2);
	// Only the low 32 bits count, as a two's-complement number.
	const auto value = static_cast<s32>(static_cast<u32>(luaL_checkinteger(L, 3)));
	ref->storeValue(key, std::to_string(value));
	return 0;
}

int MetaDataRef::l_get_float(lua_State *L)
{
	MetaDataRef *ref = checkMetadataRef(L, 1);
	const std::string key = check_meta_key(L, 2);
	IMetadata *meta = ref->getmeta(false);
	std::string raw, place;
	const std::string *value = meta ? resolved_value(meta, key, &raw, &place) : nullptr;
	lua_pushnumber(L, value ? metadata_text_to_float(*value) : 0.0);
	return 1;
}

int MetaDataRef::l_set_float(lua_State *L)
{
	MetaDataRef *ref = checkMetadataRef(L, 1);
	const std::string key = check_meta_key(L, 2);
	const double value = luaL_checknumber(L, 3);
	ref->storeValue(key, metadata_float_to_text(value));
	return 0;
}

int MetaDataRef::l_get_keys(lua_State *L)
{
	MetaDataRef *ref = checkMetadataRef(L, 1);
	IMetadata *meta = ref->getmeta(false);
	if (!meta) {
		lua_newtable(L);
		return 1;
	}
	std::vector<std::string> place;
	const std::vector<std::string> &keys = meta->getKeys(&place);
	lua_createtable(L, static_cast<int>(keys.size()), 0);
	for (size_t i = 0; i < keys.size(); i++) {
		push_string(L, keys[i]);
		lua_rawseti(L, -2, static_cast<int>(i + 1));
	}
	return 1;
}

int MetaDataRef::l_to_table(lua_State *L)
{
	MetaDataRef *ref = checkMetadataRef(L, 1);
	IMetadata *meta = ref->getmeta(true);
	if (!meta) {
		lua_pushnil(L);
		return 1;
	}
	lua_newtable(L);
	ref->handleToTable(L, meta);
	return 1;
}

int MetaDataRef::l_from_table(lua_State *L)
{
	MetaDataRef *ref = checkMetadataRef(L, 1);
	ref->clearMeta();
	if (!lua_istable(L, 2)) {
		lua_pushboolean(L, true);
		return 1;
	}
	IMetadata *meta = ref->getmeta(true);
	if (!meta) {
		lua_pushboolean(L, false);
		return 1;
	}
	bool result;
	try {
		result = ref->handleFromTable(L, 2, meta);
	} catch (...) {
		// What was stored before the bad entry stays, and must be saved
		// and sent like any other change.
		ref->reportMetadataChange();
		throw;
	}
	ref->reportMetadataChange();
	lua_pushboolean(L, result);
	return 1;
}

int MetaDataRef::l_equals(lua_State *L)
{
	IMetadata *a = checkMetadataRef(L, 1)->getmeta(false);
	IMetadata *b = checkMetadataRef(L, 2)->getmeta(false);
	if (a && b)
		lua_pushboolean(L, *a == *b);
	else
		lua_pushboolean(L, !a && !b);
	return 1;
}
