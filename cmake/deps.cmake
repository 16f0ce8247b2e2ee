# Third-party libraries, all from Debian packages (see tools/packages.txt).
# Each becomes an imported target vx::<name> that a layer lists in DEPS.

macro(vx_pkg name module)
	if(NOT TARGET vx::${name})
		pkg_check_modules(VXPKG_${name} REQUIRED IMPORTED_TARGET GLOBAL ${module})
		add_library(vx::${name} ALIAS PkgConfig::VXPKG_${name})
	endif()
endmacro()

vx_pkg(zlib zlib)
vx_pkg(zstd libzstd)
vx_pkg(sqlite3 sqlite3)
vx_pkg(curl libcurl)
vx_pkg(jsoncpp jsoncpp)
vx_pkg(gmp gmp)
vx_pkg(crypto libcrypto)
vx_pkg(zip libzip)
vx_pkg(luajit luajit)
vx_pkg(openal openal)
vx_pkg(vorbisfile vorbisfile)
# The transport benchmark's yardstick only; the program never links it.
vx_pkg(enet libenet)

# LevelDB ships a CMake package but no pkg-config file.
find_package(leveldb CONFIG QUIET)
if(TARGET leveldb::leveldb)
	add_library(vx::leveldb ALIAS leveldb::leveldb)
else()
	find_library(VX_LEVELDB_LIB leveldb REQUIRED)
	add_library(vx_leveldb_imported UNKNOWN IMPORTED GLOBAL)
	set_target_properties(vx_leveldb_imported PROPERTIES IMPORTED_LOCATION ${VX_LEVELDB_LIB})
	add_library(vx::leveldb ALIAS vx_leveldb_imported)
endif()
