# Run by CTest before it runs the tests: lists the suites of one GoogleTest executable and adds
# one test per suite (`<library>.<Suite>`, running `--gtest_filter=<Suite>.*`). A process per
# suite instead of a process per test keeps the start-up of the sanitizer build (about a second
# per process) from dominating the run, while a failing suite still names itself. A suite named in
# _korvane_each_test gets one test per test of its own instead (`<library>.<Suite>.<Test>`, running
# `--gtest_filter=<Suite>.<Test>`): its long cases then run side by side.
#
# Expects: _korvane_exe, _korvane_dir (working directory), _korvane_lib, _korvane_env,
# _korvane_each_test (a list, may be empty).
# The listing is kept per build of the executable and per list of suites split.
string(MD5 _split_key "${_korvane_each_test}")
string(SUBSTRING "${_split_key}" 0 8 _split_key)
set(_cache "${_korvane_dir}/${_korvane_lib}_suites_listed_${_split_key}.cmake")
if(EXISTS "${_cache}" AND EXISTS "${_korvane_exe}" AND NOT "${_korvane_exe}" IS_NEWER_THAN "${_cache}")
    include("${_cache}")
    return()
endif()
if(NOT EXISTS "${_korvane_exe}")
    add_test("${_korvane_lib}.NOT_BUILT" "${_korvane_exe}")
    return()
endif()
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${_korvane_exe}" --gtest_list_tests
                WORKING_DIRECTORY "${_korvane_dir}"
                OUTPUT_VARIABLE _listing ERROR_VARIABLE _errors RESULT_VARIABLE _rc
                TIMEOUT 60)
if(NOT _rc EQUAL 0)
    # Keep the failure visible as a test of its own rather than silently running nothing.
    add_test("${_korvane_lib}.LISTING_FAILED" "${_korvane_exe}" --gtest_list_tests)
    set_tests_properties("${_korvane_lib}.LISTING_FAILED" PROPERTIES
        WORKING_DIRECTORY "${_korvane_dir}" ENVIRONMENT "${_korvane_env}")
    return()
endif()
# Suite lines start in column one and end in "."; test lines are indented (a parameter's note
# follows the name after "#").
string(REPLACE ";" "," _listing "${_listing}")
string(REPLACE "\n" ";" _lines "${_listing}")
set(_script "")
set(_suite "")
macro(_korvane_add _test _filter)
    string(APPEND _script
        "add_test([==[${_test}]==] [==[${_korvane_exe}]==] [==[--gtest_filter=${_filter}]==])\n"
        "set_tests_properties([==[${_test}]==] PROPERTIES WORKING_DIRECTORY [==[${_korvane_dir}]==]"
        " ENVIRONMENT [==[${_korvane_env}]==] TIMEOUT 600)\n")
endmacro()
set(_each -1)  # whether the suite's tests are added one by one (its place in the list)
foreach(_line IN LISTS _lines)
    if(_line MATCHES "^([^ #][^ ]*)\\.( |$)")
        set(_suite "${CMAKE_MATCH_1}")
        list(FIND _korvane_each_test "${_suite}" _each)
        if(_each EQUAL -1)
            _korvane_add("${_korvane_lib}.${_suite}" "${_suite}.*")
        endif()
    elseif(_line MATCHES "^  ([^ #]+)" AND NOT _each EQUAL -1)
        _korvane_add("${_korvane_lib}.${_suite}.${CMAKE_MATCH_1}" "${_suite}.${CMAKE_MATCH_1}")
    endif()
endforeach()
# Listed once per build of the executable.
file(WRITE "${_cache}" "${_script}")
include("${_cache}")
