#include "script/lua/safe_load.h"

#include "script/lua/lua_headers.h"

bool safe_load_file_content(lua_State *L, std::string_view content, const char *chunk_name)
{
	if (!content.empty() && content[0] == '#') {
		const size_t newline = content.find('\n');
		content = newline == std::string_view::npos ? std::string_view() :
				content.substr(newline);
	}
	if (!content.empty() && content[0] == BYTECODE_SIGNATURE) {
		lua_pushliteral(L, "Bytecode prohibited when mod security is enabled.");
		return false;
	}
	return luaL_loadbuffer(L, content.data(), content.size(), chunk_name) == 0;
}
