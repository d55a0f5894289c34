# The tests/*_test.cpp of a library folder become one GoogleTest program whose cases CTest runs one by
# one, each in a process of its own, in parallel. One program per folder rather than one per source:
# linking is most of the build's time.
#
# Each source still has a target of its own name (an object library), so that a library's CMakeLists
# gives one test its definitions, include folders, libraries and dependencies by that name. A source
# that changes the whole process (a global test environment, its own main, a sanitizer's default
# options or suppressions, its own global operator new) keeps a program of its own under its name, so
# that it never reaches the other tests.
if(XP_BUILD_TESTS)
    enable_testing()
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()

# GoogleTest and the standard headers are most of a test source's compile time. With XP_TEST_PCH they
# are parsed once into a precompiled header that every test source includes first; scripts/test turns
# it on for CI runs only, since a compiler cache does not store compiles that read one.
option(XP_TEST_PCH "Test sources share one precompiled header of GoogleTest and the standard headers" OFF)
if(XP_BUILD_TESTS AND XP_TEST_PCH)
    file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/xp_test_pch.cpp" CONTENT "")
    add_library(xp_test_pch OBJECT "${CMAKE_BINARY_DIR}/xp_test_pch.cpp")
    target_link_libraries(xp_test_pch PRIVATE GTest::gtest Threads::Threads)
    target_precompile_headers(xp_test_pch PRIVATE
        <gtest/gtest.h> <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
        <filesystem> <functional> <map> <memory> <set> <string> <thread> <vector>)
endif()

# The options every test source is compiled with, the precompiled header's included.
function(xp_test_compile_options target)
    # The work the tests check runs in the libraries, built optimised; the test sources themselves
    # are mostly checks and fixtures, and their full optimisation was most of the build's time.
    if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
        target_compile_options(${target} PRIVATE -Og)
    endif()
    # A program of its own compiles position-independent for an executable, which the header's
    # object library does not: such a program (there are few) parses the headers itself.
    get_target_property(type ${target} TYPE)
    if(TARGET xp_test_pch AND NOT target STREQUAL "xp_test_pch" AND type STREQUAL "OBJECT_LIBRARY")
        target_precompile_headers(${target} REUSE_FROM xp_test_pch)
    endif()
endfunction()
if(TARGET xp_test_pch)
    xp_test_compile_options(xp_test_pch)
endif()

# Qt is not built for the race checker: its painting hands work to its own pool threads through locks the
# checker cannot see. Programs that run Qt leave out the modules it did not instrument; ours stay checked.
set(XP_QT_TSAN_OPTIONS "halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1")

# The folder's program: its path under the source tree without the grouping folders and "tests", in
# lower case, e.g. SharedLibraries/XpCommonLib/colour/tests -> xpcommonlib_colour_tests.
function(xp_test_program_name folder out)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${folder}")
    string(REGEX REPLACE "^(SharedLibraries|Applications/[^/]+)/" "" relative "${relative}")
    string(REGEX REPLACE "(^|/)tests(/|$)" "\\1" relative "${relative}")
    string(REGEX REPLACE "/+$" "" relative "${relative}")
    string(REPLACE "/" "_" relative "${relative}")
    string(TOLOWER "${relative}_tests" name)
    set(${out} "${name}" PARENT_SCOPE)
endfunction()

function(xp_add_tests folder)
    if(NOT XP_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "TIMEOUT;ENVIRONMENT_MODIFICATION" "LIBS" ${ARGN})
    # A per-test limit turns a deadlock into a failure instead of a stuck run.
    set(timeout_property)
    if(ARG_TIMEOUT)
        set(timeout_property TIMEOUT ${ARG_TIMEOUT})
    endif()
    # One change to the environment: discovery would split a list of them into property names.
    set(modification_property)
    if(ARG_ENVIRONMENT_MODIFICATION)
        set(modification_property ENVIRONMENT_MODIFICATION "${ARG_ENVIRONMENT_MODIFICATION}")
    endif()
    set(libraries ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    xp_test_program_name("${folder}" program)

    file(GLOB test_sources CONFIGURE_DEPENDS "${folder}/*_test.cpp")
    set(programs)
    set(shared_objects)
    foreach(source IN LISTS test_sources)
        get_filename_component(name "${source}" NAME_WE)
        file(STRINGS "${source}" process_wide
             REGEX "AddGlobalTestEnvironment|__[a-z]+_default_(options|suppressions)|int[ ]+main[ ]*\\(|^[^ ].*[ ]operator[ ]+(new|delete)[ ]*\\(")
        if(process_wide)
            add_executable(${name} "${source}")
            list(APPEND programs ${name})
        else()
            add_library(${name} OBJECT "${source}")
            list(APPEND shared_objects ${name})
        endif()
        target_link_libraries(${name} PRIVATE ${libraries})
        target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/testing")
        target_compile_definitions(${name} PRIVATE XP_TEST_DATA_DIR="${folder}/data")
        xp_test_compile_options(${name})
    endforeach()
    if(shared_objects)
        # The objects' own libraries come with them (an object library passes its links on).
        add_executable(${program})
        target_link_libraries(${program} PRIVATE ${shared_objects} ${libraries})
        list(APPEND programs ${program})
    endif()
    foreach(target IN LISTS programs)
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${timeout_property} ${modification_property})
    endforeach()
endfunction()

# A screen program's two runs: offscreen (checks without the grab) and under a virtual X server with the
# window's grab.
function(xp_add_screen_tests target test_prefix)
    if(NOT XP_BUILD_TESTS)
        return()
    endif()
    set(qt_tsan "")
    if(XP_SANITIZE STREQUAL "thread")
        set(qt_tsan "TSAN_OPTIONS=${XP_QT_TSAN_OPTIONS}")
    endif()
    add_test(NAME ${test_prefix}Offscreen COMMAND ${target})
    set_tests_properties(${test_prefix}Offscreen PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${qt_tsan}"
                         TIMEOUT 120)
    find_program(XVFB_RUN xvfb-run)
    if(XVFB_RUN)
        add_test(NAME ${test_prefix}Xvfb COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x1200x24" $<TARGET_FILE:${target}>)
        set_tests_properties(${test_prefix}Xvfb PROPERTIES TIMEOUT 120 ENVIRONMENT
            "QT_QPA_PLATFORM=xcb;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Applications/Gallerio/GallerioFramework/tests/ui/display-lsan.supp;${qt_tsan}")
    endif()
endfunction()
