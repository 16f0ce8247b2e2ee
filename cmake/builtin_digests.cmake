# Writes the table of SHA-256 digests of every file under ROOT into OUT, as
# C++ initialisers {"relative/path", "digest"}, sorted by path in byte order
# as the lookup needs. Run at build time whenever a built-in file changes.
file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/*")
list(SORT files)
set(text "// Generated from the built-in Lua folder; do not edit.\n")
foreach(rel ${files})
	file(SHA256 "${ROOT}/${rel}" digest)
	string(APPEND text "{\"${rel}\", \"${digest}\"},\n")
endforeach()
# Unchanged contents keep the file's time, so nothing recompiles.
if(EXISTS "${OUT}")
	file(READ "${OUT}" old)
	if(old STREQUAL text)
		return()
	endif()
endif()
file(WRITE "${OUT}" "${text}")
