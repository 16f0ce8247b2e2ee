# One-line helpers for the layers, the tests and the benchmarks.
#
# Every leaf folder of src/ is a static library whose dependencies point
# down only (src/CMakeLists.txt); a test folder links its own folder's
# library, and so everything below it.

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
	if(VX_ASAN)
		# Undefined behaviour stops the test instead of printing and going on.
		target_compile_options(${name} PRIVATE -fsanitize=undefined
			-fno-sanitize-recover=undefined)
	endif()
endfunction()

# vx_test_code(<target>): the target is test code, compiled with
# VX_TEST_CODE_FLAGS after the build type's flags.
# Case tables in tests leave trailing fields to their defaults on purpose
# (a row names only what it is about), so the warning about fields left out
# of a brace list is off for test code; every other warning stays.
function(vx_test_code target)
	separate_arguments(flags UNIX_COMMAND "${VX_TEST_CODE_FLAGS}")
	target_compile_options(${target} PRIVATE ${flags} -Wno-missing-field-initializers)
endfunction()

# vx_register_test_suites(<target> [PREFIX <text>] LABELS <labels...>
#                         [RESOURCE_LOCK <name>])
# Once the program is linked it is asked for its tests, and CTest gets one
# case per test suite, "<prefix><Suite>.*" (cmake/list_test_suites.cmake
# says why); the program's VX_RUN_SECONDS (vx_test_run_seconds) is shared
# out among its cases as their COST. A program that cannot list its tests fails the build; one
# that was never built is a failing case at test time.
function(vx_register_test_suites target)
	cmake_parse_arguments(ARG "" "PREFIX;RESOURCE_LOCK" "LABELS" ${ARGN})
	set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
	string(REPLACE ";" "|" labels "${ARG_LABELS}")
	# A suite of slow two-process tests under a sanitizer may take minutes;
	# a hang still ends well within CI's limit.
	add_custom_command(TARGET ${target} POST_BUILD
		COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${target}> -D OUT=${out}
			-D "PREFIX=${ARG_PREFIX}" -D "LABELS=${labels}" -D TIMEOUT=900
			-D "LOCK=${ARG_RESOURCE_LOCK}" -D WORKDIR=${CMAKE_CURRENT_BINARY_DIR}
			-D "COST=$<TARGET_PROPERTY:${target},VX_RUN_SECONDS>"
			-P ${PROJECT_SOURCE_DIR}/cmake/list_test_suites.cmake
		VERBATIM)
	set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
	file(WRITE ${include}
		"if(EXISTS \"${out}\")\n"
		"\tinclude(\"${out}\")\n"
		"else()\n"
		"\tadd_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
		"endif()\n")
	set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# vx_add_test_dir(<dir relative to tests/> [SEPARATE] LIBS <libs...>
#                 EXTRA <files...> LABELS <extra CTest labels...>
#                 RESOURCE_LOCK <name shared with tests of other programs>)
# Every *_test.cpp and *_fuzz.cpp in the folder becomes part of one test
# executable test_<dir with / as _>, registered with CTest one case per
# test suite (vx_register_test_suites); where there are harnesses, the
# corpus replay joins it. A ThreadSanitizer build takes only the folder's files listed in
# VX_TSAN_TESTS, an AddressSanitizer build those in VX_ASAN_TESTS, and
# neither makes an executable where there are none. SEPARATE compiles the
# folder's files one by one where their private helpers share names.
function(vx_add_test_dir dir)
	cmake_parse_arguments(ARG "SEPARATE" "RESOURCE_LOCK" "LIBS;EXTRA;LABELS" ${ARGN})
	file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp"
		"${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_fuzz.cpp")
	set(selected)
	if(VX_TSAN)
		set(selected ${VX_TSAN_TESTS})
	elseif(VX_ASAN)
		set(selected ${VX_ASAN_TESTS})
	endif()
	if(VX_TSAN OR VX_ASAN)
		set(kept)
		foreach(f ${srcs})
			file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${f})
			if(rel IN_LIST selected)
				list(APPEND kept ${f})
			endif()
		endforeach()
		set(srcs ${kept})
	endif()
	if(NOT srcs)
		return()
	endif()
	string(REPLACE "/" "_" tname "test_${dir}")
	if(VX_FUZZ)
		# One libFuzzer program per harness.
		foreach(f ${srcs})
			if(f MATCHES "_fuzz\\.cpp$")
				get_filename_component(fname ${f} NAME_WE)
				add_executable(fuzz_${fname} ${f})
				target_compile_definitions(fuzz_${fname} PRIVATE VX_FUZZ_MAIN)
				target_compile_options(fuzz_${fname} PRIVATE -fsanitize=fuzzer)
				target_link_options(fuzz_${fname} PRIVATE -fsanitize=fuzzer)
				# clang leaves the atomics of structures larger than a word
				# (the server's step settings) to libatomic.
				target_link_libraries(fuzz_${fname} PRIVATE vx_test_support ${ARG_LIBS} atomic)
			endif()
		endforeach()
	endif()
	# Folders with fuzz harnesses also replay their committed corpora.
	set(replay)
	foreach(f ${srcs})
		if(f MATCHES "_fuzz\\.cpp$")
			set(replay ${VX_FUZZ_REPLAY})
		endif()
	endforeach()
	add_executable(${tname} ${srcs} ${replay} ${ARG_EXTRA})
	vx_test_code(${tname})
	set_property(GLOBAL APPEND PROPERTY VX_TEST_TARGETS ${tname})
	if(ARG_SEPARATE)
		set_target_properties(${tname} PROPERTIES UNITY_BUILD OFF)
	else()
		set_target_properties(${tname} PROPERTIES
			UNITY_BUILD_BATCH_SIZE ${VX_TEST_UNITY_BATCH_SIZE})
	endif()
	target_link_libraries(${tname} PRIVATE vx_test_support ${ARG_LIBS} GTest::gtest GTest::gmock)
	vx_register_test_suites(${tname} LABELS ${tname} ${ARG_LABELS}
		RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
endfunction()

# vx_add_bench(<group>/<name> LIBS <libs...> [OWN_PROGRAM]):
# bench/<group>/<name>.cpp -> bench_<name>. Under VX_BENCH_BUILD_CHECK the
# source joins its folder's program bench_check_<group> instead, unless it
# is OWN_PROGRAM. vx_bench_libraries, vx_bench_sources and
# vx_bench_definitions add to whichever program holds a benchmark.
function(vx_add_bench path)
	cmake_parse_arguments(ARG "OWN_PROGRAM" "" "LIBS" ${ARGN})
	get_filename_component(name ${path} NAME)
	get_filename_component(group ${path} DIRECTORY)
	separate_arguments(flags UNIX_COMMAND "${VX_BENCH_CODE_FLAGS}")
	set(source ${CMAKE_CURRENT_SOURCE_DIR}/${path}.cpp)
	if(VX_BENCH_BUILD_CHECK AND NOT ARG_OWN_PROGRAM)
		set(target bench_check_${group})
		if(NOT TARGET ${target})
			add_executable(${target} ${CMAKE_SOURCE_DIR}/bench/support/build_check_main.cpp)
			set_target_properties(${target} PROPERTIES UNITY_BUILD ON
				UNITY_BUILD_BATCH_SIZE ${VX_BENCH_UNITY_BATCH_SIZE})
			# Every benchmark's own main gives way to the one above.
			target_compile_options(${target} PRIVATE ${flags}
				-include ${CMAKE_SOURCE_DIR}/bench/support/build_check.h)
			vx_bench_link_options(${target} "${flags}")
			target_link_libraries(${target} PRIVATE benchmark::benchmark)
			set_property(GLOBAL APPEND PROPERTY VX_BENCH_TARGETS ${target})
		endif()
		target_sources(${target} PRIVATE ${source})
		target_link_libraries(${target} PRIVATE ${ARG_LIBS})
	else()
		set(target bench_${name})
		if(NOT TARGET vx_bench_support)
			# Compiled once with the benchmarks' flags, linked into each: the
			# check that refuses to time an unoptimised build.
			add_library(vx_bench_support OBJECT
				${CMAKE_SOURCE_DIR}/bench/support/optimised_build_check.cpp)
			target_compile_options(vx_bench_support PRIVATE ${flags})
			target_link_libraries(vx_bench_support PRIVATE benchmark::benchmark)
		endif()
		add_executable(${target} ${source})
		target_compile_options(${target} PRIVATE ${flags})
		vx_bench_link_options(${target} "${flags}")
		target_link_libraries(${target} PRIVATE vx_bench_support ${ARG_LIBS} benchmark::benchmark)
		set_property(GLOBAL APPEND PROPERTY VX_BENCH_TARGETS ${target})
	endif()
	set_property(GLOBAL PROPERTY VX_BENCH_PROGRAM_OF_${name} ${target})
endfunction()

function(vx_bench_link_options target flags)
	if("-g0" IN_LIST flags)
		# A program without debug information of its own needs none of the
		# libraries' either: the link skips copying and merging it (a third
		# of each link's time).
		target_link_options(${target} PRIVATE -Wl,--strip-debug)
	endif()
endfunction()

function(vx_bench_program name out)
	get_property(target GLOBAL PROPERTY VX_BENCH_PROGRAM_OF_${name})
	if(NOT target)
		message(FATAL_ERROR "no benchmark named ${name}")
	endif()
	set(${out} ${target} PARENT_SCOPE)
endfunction()

function(vx_bench_libraries name)
	vx_bench_program(${name} target)
	target_link_libraries(${target} PRIVATE ${ARGN})
endfunction()

function(vx_bench_sources name)
	vx_bench_program(${name} target)
	target_sources(${target} PRIVATE ${ARGN})
endfunction()

function(vx_bench_definitions name)
	vx_bench_program(${name} target)
	target_compile_definitions(${target} PRIVATE ${ARGN})
endfunction()

# vx_test_run_seconds(<program> <seconds> ...): about how long each of the
# slowest test programs takes, run whole on two cores. Only the order uses
# it: where CTest has no record of a last run (a fresh clone, as in CI),
# these start first, so that none of them is what the others wait for at
# the end.
function(vx_test_run_seconds)
	while(ARGN)
		list(POP_FRONT ARGN program seconds)
		if(TARGET ${program})
			set_property(TARGET ${program} PROPERTY VX_RUN_SECONDS ${seconds})
		endif()
	endwhile()
endfunction()
