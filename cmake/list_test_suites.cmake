# Run after a test program is linked (cmake -P): asks it for its tests and
# writes one CTest case per test suite, "<prefix><Suite>.*", which runs the
# suite's tests in one process. Starting a process costs a tenth of a
# second on slow machines (more under the sanitizers), and most suites
# need less than that per test: one process per test spent more time
# starting programs than testing.
#
# Variables: EXE, OUT, PREFIX, LABELS (";"-separated, passed as "|"),
# TIMEOUT, LOCK (optional), WORKDIR, COST (optional: the whole program's
# seconds, shared out evenly as the cases' COST).
execute_process(COMMAND "${EXE}" --gtest_list_tests
	WORKING_DIRECTORY "${WORKDIR}"
	OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc
	TIMEOUT 60)
if(NOT rc EQUAL 0)
	file(REMOVE "${OUT}")
	message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${listing}\n${errors}")
endif()
string(REPLACE "|" ";" labels "${LABELS}")
set(props "LABELS \"${labels}\" TIMEOUT ${TIMEOUT}")
if(LOCK)
	string(APPEND props " RESOURCE_LOCK \"${LOCK}\"")
endif()
set(suites "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
	# Suite lines start in the first column and end their name with a dot;
	# a parameterised suite adds "  # TypeParam = ...".
	if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
		list(APPEND suites "${CMAKE_MATCH_1}")
	endif()
endforeach()
list(LENGTH suites count)
if(COST AND count GREATER 0)
	math(EXPR cost "${COST} * 1000 / ${count}")
	string(APPEND props " COST ${cost}e-3")
endif()
set(script "")
foreach(suite IN LISTS suites)
	set(name "${PREFIX}${suite}.*")
	string(APPEND script
		"add_test(\"${name}\" \"${EXE}\" \"--gtest_filter=${suite}.*\")\n"
		"set_tests_properties(\"${name}\" PROPERTIES ${props}"
		" WORKING_DIRECTORY \"${WORKDIR}\")\n")
endforeach()
file(WRITE "${OUT}" "${script}")
