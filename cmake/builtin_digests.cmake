# Writes OUT, the C++ source of shipped_builtin_file_digests(): the SHA-256
# digest of every file under ROOT by its relative path, sorted by path in
# byte order as the lookup needs. Run at build time whenever a built-in file
# changes.
file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/*")
list(SORT files)
string(CONCAT text "// Generated from the built-in Lua folder; do not edit.\n"
	"#include \"script/lua/builtin_files.h\"\n\n"
	"namespace\n{\nconstexpr BuiltinFileDigest SHIPPED[] = {\n")
foreach(rel ${files})
	file(SHA256 "${ROOT}/${rel}" digest)
	string(APPEND text "\t{\"${rel}\", \"${digest}\"},\n")
endforeach()
string(APPEND text "};\n}\n\n"
	"const BuiltinFileDigests &shipped_builtin_file_digests()\n{\n"
	"\tstatic constexpr BuiltinFileDigests table(SHIPPED, sizeof(SHIPPED) / sizeof(SHIPPED[0]));\n"
	"\treturn table;\n}\n")
# Unchanged contents keep the file's time, so nothing recompiles.
if(EXISTS "${OUT}")
	file(READ "${OUT}" old)
	if(old STREQUAL text)
		return()
	endif()
endif()
file(WRITE "${OUT}" "${text}")
