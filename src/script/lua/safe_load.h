// Compiling script text that a sandboxed state is about to run: a first
// line starting with "#" is skipped (its newline kept, so line numbers stay
// right) and precompiled bytecode is refused.
#pragma once

#include <string_view>

#include "script/lua/script_types.h"

// The first byte of precompiled Lua.
constexpr char BYTECODE_SIGNATURE = 27;

// On success the compiled chunk is on top of the stack and the result is
// true; otherwise the error message is, and the result is false.
bool safe_load_file_content(lua_State *L, std::string_view content, const char *chunk_name);
