#include "script/lua/table_fields.h"

#include <vector>

#include "base/system/log.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_errors.h"

namespace
{

// Hashes of wrong-field texts already written on this thread.
thread_local std::vector<u64> t_warned_hashes;

} // namespace

// Called through forget_logged_places only.
void forget_logged_table_fields()
{
	t_warned_hashes.clear();
}

bool check_field_or_nil(lua_State *L, int index, int type, const char *fieldname)
{
	const int t = lua_type(L, index);
	if (t == LUA_TNIL)
		return false;
	if (t == type)
		return true;
	if (type == LUA_TSTRING && t == LUA_TNUMBER)
		return true;
	if (type == LUA_TNUMBER && t == LUA_TSTRING && lua_isnumber(L, index))
		return true;

	std::string text = std::string("Invalid field ") + fieldname + " (expected " +
			lua_typename(L, type) + " got " + lua_typename(L, t) + ").\n" +
			script_get_backtrace(L);
	log_once(t_warned_hashes, text, errorstream);
	return false;
}

bool getstringfield(lua_State *L, int table, const char *fieldname, std::string &result)
{
	lua_getfield(L, table, fieldname);
	bool got = false;
	if (check_field_or_nil(L, -1, LUA_TSTRING, fieldname)) {
		size_t len = 0;
		// A number is converted on a copy so the table keeps its value.
		lua_pushvalue(L, -1);
		const char *s = lua_tolstring(L, -1, &len);
		if (s) {
			result.assign(s, len);
			got = true;
		}
		lua_pop(L, 1);
	}
	lua_pop(L, 1);
	return got;
}
