// string.pack, string.unpack and string.packsize over arbitrary formats and
// data: the input is a format, a newline and the data to unpack. Only Lua
// errors may come out; a read past the data or a write past the buffer
// shows under the sanitizers.
#include <cstring>
#include <memory>
#include <string>

#include "tests/script/lua/test_script.h"
#include "tests/support/fuzz.h"

VX_FUZZ_TARGET(string_pack)
{
	static std::unique_ptr<vxtest::TestScript> script;
	if (!script) {
		script = std::make_unique<vxtest::TestScript>();
		// Packing is tried only for formats without sizes of six digits
		// or more, so one that legitimately asks for gigabytes does not
		// stall the run (unpack and packsize take every format).
		script->run("function try(fmt, data)\n"
					"  pcall(string.unpack, fmt, data)\n"
					"  pcall(string.unpack, fmt, data, -3)\n"
					"  pcall(string.packsize, fmt)\n"
					"  if not fmt:find('%d%d%d%d%d%d') then\n"
					"    pcall(string.pack, fmt, 1, -1, 'abc', 2.5, '', 0, 300, 'z', -70000, 1e10)\n"
					"  end\n"
					"end");
	}
	const char *bytes = reinterpret_cast<const char *>(data);
	const void *newline = std::memchr(bytes, '\n', size);
	const size_t fmt_len = newline ? static_cast<const char *>(newline) - bytes : size;
	std::string fmt(bytes, fmt_len);
	std::string rest = fmt_len < size ? std::string(bytes + fmt_len + 1, size - fmt_len - 1) : "";

	lua_State *L = script->getStack();
	lua_getglobal(L, "try");
	lua_pushlstring(L, fmt.data(), fmt.size());
	lua_pushlstring(L, rest.data(), rest.size());
	if (lua_pcall(L, 2, 0, 0) != 0)
		lua_pop(L, 1);
	return 0;
}
