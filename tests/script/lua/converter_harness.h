// Runs one converter on one Lua value inside a protected call of a real
// state with the built-in layer loaded, and reports what came out: the
// converter's result as text, the LuaError it threw, or the Lua error that
// left it (a helper's own error, an argument check), and whether it left
// the stack as it found it.
#pragma once

#include <cmath>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>

#include "base/system/exceptions.h"
#include "tests/script/lua/test_script.h"

namespace vxtest
{

// A state of the type with the built-in layer of the checkout.
class BuiltinScript : public TestScript
{
public:
	explicit BuiltinScript(ScriptingType type = ScriptingType::Server) : TestScript(type)
	{
		loadScript(std::string(VX_SOURCE_DIR) + "/builtin/init.lua");
	}
};

struct ConverterOutcome
{
	std::string value; // what the converter returned, as text
	std::string error; // LuaError text or Lua error message; empty when none
	bool stack_kept = true;
};

// The converter gets the state and the value's index (always -1, relative,
// so a converter that pushes before it reads is caught).
using Converter = std::function<std::string(lua_State *L, int index)>;

namespace detail
{
struct ConverterJob
{
	const Converter *convert;
	ConverterOutcome outcome;
};

inline int run_converter_job(lua_State *L)
{
	auto *job = static_cast<ConverterJob *>(lua_touserdata(L, lua_upvalueindex(1)));
	const int top = lua_gettop(L);
	try {
		job->outcome.value = (*job->convert)(L, -1);
	} catch (const LuaError &e) {
		job->outcome.error = e.what();
	}
	job->outcome.stack_kept = lua_gettop(L) == top;
	return 0;
}
} // namespace detail

// Evaluates the Lua expression and hands its value to the converter.
inline ConverterOutcome run_converter(lua_State *L, const std::string &expr,
		const Converter &convert)
{
	detail::ConverterJob job{&convert, {}};
	const int top = lua_gettop(L);
	const std::string chunk = "return " + expr;
	if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
		job.outcome.error = std::string("bad test expression: ") + lua_tostring(L, -1);
		lua_settop(L, top);
		return job.outcome;
	}
	lua_pushlightuserdata(L, &job);
	lua_pushcclosure(L, detail::run_converter_job, 1);
	lua_insert(L, -2);
	if (lua_pcall(L, 1, 0, 0) != 0)
		job.outcome.error = lua_tostring(L, -1);
	lua_settop(L, top);
	return job.outcome;
}

// Numbers as the tests spell them: nan, inf, -inf, else up to 9 digits.
inline std::string num(double v)
{
	if (std::isnan(v))
		return "nan";
	if (std::isinf(v))
		return v > 0 ? "inf" : "-inf";
	std::ostringstream os;
	os << std::setprecision(9) << v;
	return os.str();
}

template <typename V>
std::string vec2(const V &v)
{
	return "(" + num(v.X) + ", " + num(v.Y) + ")";
}

template <typename V>
std::string vec3(const V &v)
{
	return "(" + num(v.X) + ", " + num(v.Y) + ", " + num(v.Z) + ")";
}

template <typename B>
std::string box(const B &b)
{
	return vec3(b.MinEdge) + "-" + vec3(b.MaxEdge);
}

inline std::string hex32(u32 v)
{
	std::ostringstream os;
	os << "0x" << std::uppercase << std::hex << std::setw(8) << std::setfill('0') << v;
	return os.str();
}

// The value on top of the stack in a Lua literal-like form (tables with
// sorted keys), popped; for comparing what a pusher made.
inline std::string describe_top(lua_State *L)
{
	static const char *describe_code = R"(
		local function describe(v)
			if type(v) ~= "table" then
				if type(v) == "string" then return string.format("%q", v) end
				return tostring(v)
			end
			local keys = {}
			for k in pairs(v) do keys[#keys + 1] = k end
			table.sort(keys, function(a, b)
				if type(a) == type(b) then return a < b end
				return type(a) == "number"
			end)
			local parts = {}
			for _, k in ipairs(keys) do
				local ks = type(k) == "number" and "" or (k .. "=")
				parts[#parts + 1] = ks .. describe(v[k])
			end
			return "{" .. table.concat(parts, ", ") .. "}"
		end
		return describe(...)
	)";
	luaL_loadstring(L, describe_code);
	lua_insert(L, -2);
	lua_call(L, 1, 1);
	std::string text = lua_tostring(L, -1);
	lua_pop(L, 1);
	return text;
}

} // namespace vxtest
