// Lua helpers for the tests of item stacks and inventories, run once in a
// state that has ItemStack:
//   show(s)        "name count wear", or "empty"
//   show_list(l)   "<n>:" and show of each stack, comma-separated; "nil"
//   try(f, ...)    the result of the call as text, or "error: <message>"
//                  without the position of a Lua error
#pragma once

namespace vxtest
{

inline const char *STACK_LUA_HELPERS = R"(
	function show(s)
		if s:is_empty() then return "empty" end
		return s:get_name() .. " " .. s:get_count() .. " " .. s:get_wear()
	end
	function show_list(list)
		if list == nil then return "nil" end
		local out = {}
		for i = 1, #list do out[i] = show(list[i]) end
		return #list .. ":" .. table.concat(out, ",")
	end
	function try(f, ...)
		local ok, res = pcall(f, ...)
		if ok then return tostring(res) end
		return "error: " .. tostring(res):gsub("^.-:%d+: ", "")
	end
)";

// A Lua function body whose result, as text, is compared.
struct StackCase
{
	const char *code;
	const char *expected;
};

} // namespace vxtest
