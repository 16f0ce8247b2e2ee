#include "script/convert/json_converters.h"

#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#include "base/system/exceptions.h"
#include "script/convert/converter_support.h"
#include "script/convert/definition_support.h"

using namespace converter_support;

namespace
{

// Walked with an explicit stack: a document built in memory may be nested
// deeper than the C++ stack would carry.
size_t json_depth(const Json::Value &root)
{
	size_t deepest = 1;
	std::vector<std::pair<const Json::Value *, size_t>> todo{{&root, 1}};
	while (!todo.empty()) {
		auto [value, depth] = todo.back();
		todo.pop_back();
		deepest = std::max(deepest, depth);
		if (value->isArray() || value->isObject()) {
			for (const Json::Value &child : *value)
				todo.emplace_back(&child, depth + 1);
		}
	}
	return deepest;
}

void push_json_value_helper(lua_State *L, const Json::Value &value, int nullindex)
{
	switch (value.type()) {
	case Json::intValue:
	case Json::uintValue:
	case Json::realValue:
		lua_pushnumber(L, value.asDouble());
		break;
	case Json::stringValue: {
		const char *begin = nullptr;
		const char *end = nullptr;
		value.getString(&begin, &end);
		lua_pushlstring(L, begin ? begin : "", begin ? end - begin : 0);
		break;
	}
	case Json::booleanValue:
		lua_pushboolean(L, value.asBool());
		break;
	case Json::arrayValue:
		lua_createtable(L, static_cast<int>(value.size()), 0);
		for (Json::ArrayIndex i = 0; i < value.size(); i++) {
			push_json_value_helper(L, value[i], nullindex);
			lua_rawseti(L, -2, static_cast<int>(i + 1));
		}
		break;
	case Json::objectValue:
		lua_createtable(L, 0, static_cast<int>(value.size()));
		for (auto it = value.begin(); it != value.end(); ++it) {
			const char *begin = nullptr;
			const char *end = nullptr;
			begin = it.memberName(&end);
			lua_pushlstring(L, begin, end - begin);
			push_json_value_helper(L, *it, nullindex);
			lua_rawset(L, -3);
		}
		break;
	default:
		lua_pushvalue(L, nullindex);
		break;
	}
}

// 2^63, exactly representable.
constexpr double TWO_POW_63 = 9223372036854775808.0;

void read_json_number(lua_State *L, Json::Value &root, int index)
{
	const double n = lua_tonumber(L, index);
	if (std::isfinite(n) && n >= -TWO_POW_63 && n < TWO_POW_63 && n == std::floor(n))
		root = Json::Value(static_cast<Json::Int64>(n));
	else
		root = Json::Value(n);
}

void read_json_table(lua_State *L, Json::Value &root, int index, u16 recursion)
{
	luaL_checkstack(L, 2, "JSON table");
	lua_pushnil(L);
	while (lua_next(L, index) != 0) {
		Json::Value value;
		read_json_value(L, value, lua_gettop(L), recursion - 1);

		const int key_type = lua_type(L, -1);
		if (key_type == LUA_TSTRING) {
			if (!root.isNull() && !root.isObject())
				throw SerializationError("Can't mix array and object values in JSON");
			size_t len = 0;
			const char *key = lua_tolstring(L, -1, &len);
			root[std::string(key, len)] = std::move(value);
		} else if (key_type == LUA_TNUMBER) {
			if (!root.isNull() && !root.isArray())
				throw SerializationError("Can't mix array and object values in JSON");
			const double key = lua_tonumber(L, -1);
			if (!(key >= 1))
				throw SerializationError("Can't use zero-based or negative indexes in JSON");
			if (key != std::floor(key))
				throw SerializationError("Can't use indices with a fractional part in JSON");
			// jsoncpp indexes arrays with 32 bits; a larger key would wrap
			// onto another element.
			if (key > static_cast<double>(Json::Value::maxUInt))
				throw SerializationError("Can't use indices above 4294967295 in JSON");
			root[static_cast<Json::ArrayIndex>(key - 1)] = std::move(value);
		} else {
			throw SerializationError("Can't use non-string, non-integer indices in JSON");
		}
	}
}

} // namespace

bool push_json_value(lua_State *L, const Json::Value &value, int nullindex)
{
	nullindex = absolute_index(L, nullindex);
	const size_t depth = json_depth(value);
	if (depth > static_cast<size_t>(INT_MAX / 2) || !lua_checkstack(L, static_cast<int>(depth * 2)))
		return false;
	push_json_value_helper(L, value, nullindex);
	return true;
}

void read_json_value(lua_State *L, Json::Value &root, int index, u16 recursion)
{
	index = absolute_index(L, index);
	definition_support::StackRestore restore(L);
	if (recursion == 0)
		throw SerializationError("depth exceeds MAX_JSON_DEPTH");

	switch (lua_type(L, index)) {
	case LUA_TNONE:
	case LUA_TNIL:
		root = Json::Value(Json::nullValue);
		break;
	case LUA_TBOOLEAN:
		root = Json::Value(static_cast<bool>(lua_toboolean(L, index)));
		break;
	case LUA_TNUMBER:
		read_json_number(L, root, index);
		break;
	case LUA_TSTRING: {
		size_t len = 0;
		const char *s = lua_tolstring(L, index, &len);
		root = Json::Value(s, s + len);
		break;
	}
	case LUA_TTABLE:
		read_json_table(L, root, index, recursion);
		break;
	default:
		throw SerializationError(
				"Can only store booleans, numbers, strings, objects, arrays, and null in JSON");
	}
	lua_pop(L, 1);
}
