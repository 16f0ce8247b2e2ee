# One-line helpers for the layers, the tests and the benchmarks.
#
# Layers are static libraries whose dependencies point down only:
#   vx_engine -> vx_foundation -> vx_world -> vx_backend -> vx_server -> vx_client -> vx_app
# A test directory links the highest layer its tests need (transitively
# everything below it); the linker only pulls the objects a test uses.

# vx_add_layer(<name> SOURCES <files...> DEPS <libs...> INCLUDES <dirs...>)
function(vx_add_layer name)
	cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;INCLUDES" ${ARGN})
	if(NOT ARG_SOURCES)
		# A layer that has no code yet still exists, so that everything
		# above it can name it.
		add_library(${name} INTERFACE)
		target_link_libraries(${name} INTERFACE ${ARG_DEPS})
		target_include_directories(${name} INTERFACE ${ARG_INCLUDES})
		return()
	endif()
	add_library(${name} STATIC ${ARG_SOURCES})
	target_link_libraries(${name} PUBLIC ${ARG_DEPS})
	target_include_directories(${name} PUBLIC ${ARG_INCLUDES})
endfunction()

# vx_add_test_dir(<dir relative to tests/> LIBS <libs...>)
# Every *_test.cpp in the folder becomes part of one test executable
# test_<dir>, registered with CTest through gtest_discover_tests.
function(vx_add_test_dir dir)
	cmake_parse_arguments(ARG "" "" "LIBS;EXTRA" ${ARGN})
	file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp"
		"${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_fuzz.cpp")
	if(NOT srcs)
		return()
	endif()
	string(REPLACE "/" "_" tname "test_${dir}")
	if(dir STREQUAL ".")
		set(tname test_core)
		file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp"
			"${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cpp")
	endif()
	if(VX_FUZZ)
		# One libFuzzer program per harness.
		foreach(f ${srcs})
			if(f MATCHES "_fuzz\\.cpp$")
				get_filename_component(fname ${f} NAME_WE)
				add_executable(fuzz_${fname} ${f})
				target_compile_definitions(fuzz_${fname} PRIVATE VX_FUZZ_MAIN)
				target_compile_options(fuzz_${fname} PRIVATE -fsanitize=fuzzer)
				target_link_options(fuzz_${fname} PRIVATE -fsanitize=fuzzer)
				target_link_libraries(fuzz_${fname} PRIVATE vx_test_support ${ARG_LIBS})
			endif()
		endforeach()
	endif()
	add_executable(${tname} ${srcs} ${ARG_EXTRA})
	target_link_libraries(${tname} PRIVATE vx_test_support ${ARG_LIBS} GTest::gtest GTest::gmock)
	# Death tests and subprocess tests need time; discovery must not hang CI.
	gtest_discover_tests(${tname} DISCOVERY_TIMEOUT 60
		PROPERTIES TIMEOUT 300 LABELS "${tname}")
endfunction()

# vx_add_bench(<name> LIBS <libs...>): bench/<name>.cpp -> bench_<name>.
function(vx_add_bench name)
	cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
	add_executable(bench_${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
	target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()
