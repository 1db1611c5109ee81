# One line per library and one per test executable:
#
#   korvane_library(framework DEPENDS platform Qt6::Core)
#   korvane_tests(framework [DEPENDS extra-libs...])
#
# A library takes every .cpp below its folder except *_test.cpp and the fuzz/bench folders;
# its test executable takes every *_test.cpp below the folder. Includes are written from the
# repository root ("framework/core/Exception.h").
#
# One folder may hold more than one library: FOLDERS names the sub-folders a library takes (and
# everything below them), EXCLUDE the sub-folders it leaves to another. New files then land in the
# right library without an edit:
#
#   korvane_library(framework_core FOLDERS core data DEPENDS platform)
#   korvane_library(framework EXCLUDE core data DEPENDS framework_core)
#   korvane_tests(framework_core FOLDERS core data testsupport)
#
# CTest runs a test executable one suite to a process; a suite named in EACH_TEST runs one test to
# a process instead (`<library>.<Suite>.<Test>`), so that the long cases of a slow suite run side by
# side:
#
#   korvane_tests(tools DEPENDS ... EACH_TEST OffloadMoveKilledTest EraseKilledTest)

cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH KORVANE_ROOT)

# The files matching the patterns below the folders a library takes (see FOLDERS and EXCLUDE).
function(_korvane_glob out folders excluded)
    set(roots)
    if(folders)
        foreach(folder IN LISTS folders)
            list(APPEND roots "${CMAKE_CURRENT_SOURCE_DIR}/${folder}")
        endforeach()
    else()
        set(roots "${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    set(patterns)
    foreach(root IN LISTS roots)
        foreach(pattern IN LISTS ARGN)
            list(APPEND patterns "${root}/${pattern}")
        endforeach()
    endforeach()
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${patterns})
    set(kept)
    foreach(file IN LISTS found)
        file(RELATIVE_PATH relative "${CMAKE_CURRENT_SOURCE_DIR}" "${file}")
        set(skip FALSE)
        foreach(folder IN LISTS excluded)
            if(relative MATCHES "^${folder}/")
                set(skip TRUE)
            endif()
        endforeach()
        if(NOT skip)
            list(APPEND kept "${file}")
        endif()
    endforeach()
    set(${out} ${kept} PARENT_SCOPE)
endfunction()

function(korvane_library name)
    cmake_parse_arguments(ARG "" "" "DEPENDS;PRIVATE;FOLDERS;EXCLUDE" ${ARGN})
    _korvane_glob(sources "${ARG_FOLDERS}" "${ARG_EXCLUDE}" "*.cpp" "*.c")
    list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
    # Matched below the library's folder only: the checkout's own path may hold such a name.
    set(kept)
    foreach(source IN LISTS sources)
        file(RELATIVE_PATH relative "${CMAKE_CURRENT_SOURCE_DIR}" "${source}")
        if(NOT relative MATCHES "(^|/)(testsupport|fuzz|bench)/")
            list(APPEND kept "${source}")
        endif()
    endforeach()
    add_library(${name} STATIC ${kept})
    add_library(korvane::${name} ALIAS ${name})
    target_include_directories(${name} PUBLIC "${KORVANE_ROOT}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE})
    target_compile_definitions(${name} PRIVATE
        KORVANE_SOURCE_DIR="${KORVANE_ROOT}")
endfunction()

# Test support code of a library (its testsupport/ folder) is built into its test executable,
# and other libraries' tests may link it as <name>_testsupport.
# The code under test keeps both sanitizers. The tests' own code keeps the address checks only:
# undefined-behaviour checks over the test framework's expanded macros and templates took about
# a quarter of the compile time of the test batches, the largest part of a clean build, and
# checked nothing of the program.
function(_korvane_test_checks target)
    if(KORVANE_SANITIZE)
        target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
    endif()
endfunction()

function(korvane_tests name)
    if(NOT KORVANE_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "KEEP_LOCKS_UNTIL_WANTED" "" "DEPENDS;FOLDERS;EXCLUDE;EACH_TEST" ${ARGN})
    _korvane_glob(tests "${ARG_FOLDERS}" "${ARG_EXCLUDE}" "*_test.cpp")
    # Every testsupport/ folder below the library (framework/ui/testsupport/ included).
    _korvane_glob(support "${ARG_FOLDERS}" "${ARG_EXCLUDE}" "*.cpp")
    list(FILTER support INCLUDE REGEX "/testsupport/")
    list(FILTER support EXCLUDE REGEX "_test\\.cpp$")
    if(support)
        add_library(${name}_testsupport STATIC ${support})
        target_link_libraries(${name}_testsupport PUBLIC ${name} GTest::gtest ${ARG_DEPENDS})
        _korvane_test_checks(${name}_testsupport)
        set(support_lib ${name}_testsupport)
    endif()
    if(NOT tests)
        return()
    endif()
    add_executable(${name}_tests ${tests} "${KORVANE_ROOT}/cmake/TestMain.cpp")
    # Kill sweeps that count a run's file operations need the same counts in every run (see
    # TestKeeperPolicy.cpp).
    if(ARG_KEEP_LOCKS_UNTIL_WANTED)
        target_sources(${name}_tests PRIVATE "${KORVANE_ROOT}/cmake/TestKeeperPolicy.cpp")
    endif()
    target_link_libraries(${name}_tests PRIVATE ${name} ${support_lib} ${ARG_DEPENDS}
                          GTest::gtest GTest::gmock)
    _korvane_test_checks(${name}_tests)
    target_compile_definitions(${name}_tests PRIVATE
        KORVANE_SOURCE_DIR="${KORVANE_ROOT}"
        KORVANE_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata"
        KORVANE_BUILD_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    # One CTest test per suite (per test for the suites in EACH_TEST), listed when CTest starts (see
    # GTestSuites.cmake).
    # Allocation stacks are kept 8 calls deep (30 by default): every error is still caught and its
    # own stack shown whole, but a forked child of a crash test no longer stores a new stack (and
    # copies the sanitizer's stack table page by page) for each allocation it makes, which made
    # those suites a fifth slower.
    set(env "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:malloc_context_size=8;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
    file(GENERATE OUTPUT "${include_file}" CONTENT
"set(_korvane_exe \"$<TARGET_FILE:${name}_tests>\")
set(_korvane_dir \"${CMAKE_CURRENT_BINARY_DIR}\")
set(_korvane_lib \"${name}\")
set(_korvane_env \"${env}\")
set(_korvane_each_test \"${ARG_EACH_TEST}\")
include(\"${KORVANE_ROOT}/cmake/GTestSuites.cmake\")
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# Every *.cpp in a folder becomes one executable linked with the named libraries that exist
# (libraries of this project that are not built yet are skipped).
function(korvane_programs)
    cmake_parse_arguments(ARG "" "SUFFIX" "LIBRARIES;OPTIONS" ${ARGN})
    file(GLOB programs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    foreach(source IN LISTS programs)
        get_filename_component(stem "${source}" NAME_WE)
        set(target "${stem}${ARG_SUFFIX}")
        add_executable(${target} "${source}")
        foreach(lib IN LISTS ARG_LIBRARIES)
            if(TARGET ${lib})
                target_link_libraries(${target} PRIVATE ${lib})
            endif()
        endforeach()
        target_compile_options(${target} PRIVATE ${ARG_OPTIONS})
        target_link_options(${target} PRIVATE ${ARG_OPTIONS})
        target_compile_definitions(${target} PRIVATE
            KORVANE_SOURCE_DIR="${KORVANE_ROOT}")
    endforeach()
endfunction()
