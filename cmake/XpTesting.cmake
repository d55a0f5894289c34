# The tests/*_test.cpp of a library folder become one GoogleTest program whose test suites CTest runs
# one by one, each in a process of its own, in parallel. One program per folder rather than one per
# source: linking is most of the build's time.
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

# The bodies of the helpers in testing/XpTestSupport.h, compiled once rather than in every test source:
# the tests, their support libraries and the benchmarks link it.
add_library(xp_test_support STATIC EXCLUDE_FROM_ALL "${PROJECT_SOURCE_DIR}/testing/XpTestSupport.cpp")
target_include_directories(xp_test_support PUBLIC "${PROJECT_SOURCE_DIR}/testing")
target_link_libraries(xp_test_support PUBLIC Threads::Threads)

# GoogleTest and the standard headers are most of a test source's compile time. With XP_TEST_PCH they
# are parsed once into a precompiled header that every test source includes first; scripts/test turns
# it on for CI runs only, since a compiler cache does not store compiles that read one. Widget tests
# parse the Qt widget headers besides: they have a second header with those, for the flags they share
# (the widgets without Qt's keywords). The compiler checks that a header fits a source's macros and
# options and parses the text instead when it does not, so a wrong choice only costs time.
set(xp_test_pch_headers
    <gtest/gtest.h> <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <functional> <map> <memory> <set> <string> <thread> <vector>)
option(XP_TEST_PCH "Test sources share precompiled headers of GoogleTest, the standard and the Qt widget headers" OFF)
if(XP_BUILD_TESTS AND XP_TEST_PCH)
    file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/xp_test_pch.cpp" CONTENT "")
    add_library(xp_test_pch OBJECT "${CMAKE_BINARY_DIR}/xp_test_pch.cpp")
    target_link_libraries(xp_test_pch PRIVATE GTest::gtest Threads::Threads)
    target_precompile_headers(xp_test_pch PRIVATE ${xp_test_pch_headers})
    find_package(Qt6 QUIET COMPONENTS Widgets)
    if(TARGET Qt6::Widgets)
        add_library(xp_test_pch_widgets OBJECT "${CMAKE_BINARY_DIR}/xp_test_pch.cpp")
        target_link_libraries(xp_test_pch_widgets PRIVATE GTest::gtest Threads::Threads Qt6::Widgets)
        target_compile_definitions(xp_test_pch_widgets PRIVATE QT_NO_KEYWORDS)
        target_precompile_headers(xp_test_pch_widgets PRIVATE ${xp_test_pch_headers}
            <QApplication> <QCoreApplication> <QDebug> <QDialog> <QEvent> <QEventLoop> <QGuiApplication>
            <QImage> <QMetaEnum> <QMouseEvent> <QPainter> <QScreen> <QSizePolicy> <QWidget>)
    endif()
endif()

# Whether a target compiles with the usage requirements of `wanted` (reached through its own libraries
# and the ones they pass on; a link-only library passes nothing), and the definitions it compiles with.
function(xp_target_reaches target wanted out definitions_out)
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    if(NOT definitions)
        set(definitions)
    endif()
    get_target_property(pending ${target} LINK_LIBRARIES)
    if(NOT pending)
        set(pending)
    endif()
    set(seen)
    set(found FALSE)
    while(pending)
        list(POP_FRONT pending current)
        if(current IN_LIST seen OR NOT TARGET ${current})
            continue()
        endif()
        list(APPEND seen ${current})
        if(current STREQUAL wanted)
            set(found TRUE)
        endif()
        get_target_property(passed ${current} INTERFACE_COMPILE_DEFINITIONS)
        if(passed)
            list(APPEND definitions ${passed})
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND pending ${interface})
        endif()
    endwhile()
    set(${out} ${found} PARENT_SCOPE)
    set(${definitions_out} ${definitions} PARENT_SCOPE)
endfunction()

# Runs once the whole tree is read, when a test's libraries and definitions are all known.
function(xp_test_choose_pch target)
    get_target_property(type ${target} TYPE)
    set(widgets FALSE)
    if(TARGET xp_test_pch_widgets)
        xp_target_reaches(${target} Qt6::Widgets widgets definitions)
    endif()
    if(widgets AND "QT_NO_KEYWORDS" IN_LIST definitions)
        target_precompile_headers(${target} REUSE_FROM xp_test_pch_widgets)
    elseif(type STREQUAL "OBJECT_LIBRARY")
        # A program of its own compiles position-independent for an executable, which the header's
        # object library does not: such a program parses the headers itself.
        target_precompile_headers(${target} REUSE_FROM xp_test_pch)
    endif()
endfunction()

# The options every test source is compiled with, the precompiled header's included.
function(xp_test_compile_options target)
    # The work the tests check runs in the libraries, built optimised; the test sources themselves
    # are mostly checks and fixtures, and their full optimisation was most of the build's time.
    if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
        target_compile_options(${target} PRIVATE -Og)
    endif()
    if(TARGET xp_test_pch AND NOT target MATCHES "^xp_test_pch")
        # A deferred call reads its variables when it runs: the name goes in as text.
        cmake_language(EVAL CODE
            "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL xp_test_choose_pch [[${target}]])")
    endif()
endfunction()
if(TARGET xp_test_pch)
    xp_test_compile_options(xp_test_pch)
    if(TARGET xp_test_pch_widgets)
        xp_test_compile_options(xp_test_pch_widgets)
    endif()
endif()

# A batched build compiles batches within a target only, and each test source has a target of its own.
# Once the whole tree is read, the sources of a folder's program whose targets a library's CMakeLists
# left alike (same definitions, folders, options, libraries, dependencies and precompiled header) join
# the first of those targets; the program (if any: "" for the benchmarks' objects) links only that one,
# and the others stay out of the build.
set(xp_merged_object_properties COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES COMPILE_FLAGS
    INCLUDE_DIRECTORIES LINK_LIBRARIES INTERFACE_LINK_LIBRARIES MANUALLY_ADDED_DEPENDENCIES
    PRECOMPILE_HEADERS_REUSE_FROM)
function(xp_merge_alike_objects program)
    set(keys)
    foreach(target IN LISTS ARGN)
        set(key)
        foreach(property IN LISTS xp_merged_object_properties)
            get_target_property(value ${target} ${property})
            string(APPEND key "${property}=${value};")
        endforeach()
        string(MD5 key "${key}")
        list(APPEND keys ${key})
        list(APPEND members_${key} ${target})
    endforeach()
    list(REMOVE_DUPLICATES keys)
    set(program_libraries)
    if(program)
        get_target_property(program_libraries ${program} LINK_LIBRARIES)
    endif()
    foreach(key IN LISTS keys)
        list(POP_FRONT members_${key} first)
        set(sources)
        foreach(target IN LISTS first members_${key})
            get_target_property(target_sources ${target} SOURCES)
            get_target_property(source_dir ${target} SOURCE_DIR)
            foreach(source IN LISTS target_sources)
                get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${source_dir}")
                list(APPEND sources "${source}")
                if(NOT target STREQUAL first)
                    target_sources(${first} PRIVATE "${source}")
                endif()
            endforeach()
            if(NOT target STREQUAL first)
                set_property(TARGET ${target} PROPERTY EXCLUDE_FROM_ALL TRUE)
                list(REMOVE_ITEM program_libraries ${target})
            endif()
        endforeach()
        xp_unity_batches(${first} ${sources})
    endforeach()
    if(program)
        set_property(TARGET ${program} PROPERTY LINK_LIBRARIES "${program_libraries}")
    endif()
endfunction()

# The names a source declares at the start of a line (functions, types, constants, aliases, macros,
# and the indented enumerators of an enum there that is not scoped): the file-local ones of two test
# sources often agree, which one batch cannot hold.
# Also the namespaces it reads whole (besides the standard one) in namespaces_out.
function(xp_unity_declared_names source out namespaces_out)
    file(STRINGS "${source}" lines REGEX "^([A-Za-z_#}]|[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*(=|,|$))")
    set(names)
    set(namespaces)
    set(in_enum FALSE)
    foreach(line IN LISTS lines)
        if(in_enum)
            if(line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
                list(APPEND names ${CMAKE_MATCH_1})
                continue()
            elseif(line MATCHES "^}")
                set(in_enum FALSE)
                continue()
            endif()
        endif()
        if(NOT line MATCHES "^[A-Za-z_#]")
            continue()
        endif()
        if(line MATCHES "^enum([ \t{:]|$)" AND NOT line MATCHES "^enum[ \t]+(class|struct)[ \t]")
            set(in_enum TRUE)
        endif()
        if(line MATCHES "^using[ \t]+namespace[ \t]+([A-Za-z_][A-Za-z0-9_]*)" AND NOT CMAKE_MATCH_1 STREQUAL "std")
            list(APPEND namespaces ${CMAKE_MATCH_1})
        elseif(line MATCHES "^(namespace|using[ \t]+namespace|return|#include|#if|#el|#endif|#pragma|#undef)")
            continue()
        elseif(line MATCHES "^#define[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
            list(APPEND names ${CMAKE_MATCH_1})
        elseif(line MATCHES "^using[ \t]+(typename[ \t]+)?([A-Za-z0-9_:]*::)?([A-Za-z_][A-Za-z0-9_]*)")
            list(APPEND names ${CMAKE_MATCH_3})
        elseif(line MATCHES "^(struct|class|union|enum)[ \t]+(class[ \t]+|struct[ \t]+)?([A-Za-z_][A-Za-z0-9_]*)")
            list(APPEND names ${CMAKE_MATCH_3})
        elseif(line MATCHES "^[^=({[]*[^A-Za-z0-9_:]([A-Za-z_][A-Za-z0-9_]*)[ \t]*[=({[]")
            list(APPEND names ${CMAKE_MATCH_1})
        endif()
    endforeach()
    list(REMOVE_ITEM names operator main)
    list(REMOVE_DUPLICATES names)
    set(${out} ${names} PARENT_SCOPE)
    set(${namespaces_out} ${namespaces} PARENT_SCOPE)
endfunction()

# The names the tree's headers declare at the start of a line, by the namespaces each header opens
# (every name of a header under each of them), read once.
function(xp_unity_namespace_names namespace out)
    get_property(indexed GLOBAL PROPERTY xp_unity_namespaces_indexed)
    if(NOT indexed)
        set_property(GLOBAL PROPERTY xp_unity_namespaces_indexed TRUE)
        file(GLOB_RECURSE headers "${PROJECT_SOURCE_DIR}/Platform/*.h" "${PROJECT_SOURCE_DIR}/SharedLibraries/*.h"
             "${PROJECT_SOURCE_DIR}/Applications/*.h" "${PROJECT_SOURCE_DIR}/testing/*.h")
        foreach(header IN LISTS headers)
            file(STRINGS "${header}" opened REGEX "^namespace[ \t]+[A-Za-z_]")
            if(NOT opened)
                continue()
            endif()
            xp_unity_declared_names("${header}" header_names unused)
            foreach(line IN LISTS opened)
                string(REGEX MATCH "^namespace[ \t]+([A-Za-z_][A-Za-z0-9_]*)" unused "${line}")
                set_property(GLOBAL APPEND PROPERTY xp_unity_namespace_${CMAKE_MATCH_1} ${header_names})
            endforeach()
        endforeach()
    endif()
    get_property(names GLOBAL PROPERTY xp_unity_namespace_${namespace})
    if(names)
        list(REMOVE_DUPLICATES names)
    endif()
    set(${out} ${names} PARENT_SCOPE)
endfunction()

# Puts the sources of a target in batches of at most CMAKE_UNITY_BUILD_BATCH_SIZE (default 8; a caller's
# xp_unity_batch_size instead where it sets one), no two sources that declare a name alike in one batch.
# A source marked SKIP_UNITY_BUILD_INCLUSION, for a clash the names do not show (an indented declaration,
# a header's macro), compiles alone.
function(xp_unity_batches target)
    set(size 8)
    if(xp_unity_batch_size)
        set(size ${xp_unity_batch_size})
    elseif(CMAKE_UNITY_BUILD_BATCH_SIZE)
        set(size ${CMAKE_UNITY_BUILD_BATCH_SIZE})
    endif()
    # Qt's headers define its keywords (slots, signals, emit, ...) as macros unless told not to: where a
    # library's large batches reach Qt with them, a source that uses one of those words compiles alone.
    set(qt_keywords FALSE)
    if(xp_unity_batch_size)
        xp_target_reaches(${target} Qt6::Core qt_reached qt_definitions)
        if(qt_reached AND NOT "QT_NO_KEYWORDS" IN_LIST qt_definitions)
            set(qt_keywords TRUE)
        endif()
    endif()
    set(batches 0)
    foreach(source IN LISTS ARGN)
        get_source_file_property(skip "${source}" TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
        if(skip)
            continue()
        endif()
        if(qt_keywords)
            # The word in code: before any comment or string on its line.
            file(STRINGS "${source}" keyword_lines
                 REGEX "^([^/\"]*[^A-Za-z0-9_/\"])?(slots|signals|emit|foreach|forever)([^A-Za-z0-9_]|$)")
            if(keyword_lines)
                set_source_files_properties("${source}" TARGET_DIRECTORY ${target}
                                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
                continue()
            endif()
        endif()
        xp_unity_declared_names("${source}" names namespaces)
        # A batch clashes when it declares one of these names, when a namespace it reads whole has one,
        # or when it declares one that a namespace read whole here has.
        set(read_names)
        foreach(namespace IN LISTS namespaces)
            xp_unity_namespace_names(${namespace} namespace_names)
            list(APPEND read_names ${namespace_names})
        endforeach()
        set(chosen -1)
        set(index 0)
        while(index LESS batches AND chosen EQUAL -1)
            list(LENGTH batch_sources_${index} count)
            if(count LESS size)
                set(chosen ${index})
                set(batch_read_names)
                foreach(namespace IN LISTS batch_namespaces_${index})
                    xp_unity_namespace_names(${namespace} namespace_names)
                    list(APPEND batch_read_names ${namespace_names})
                endforeach()
                foreach(name IN LISTS names)
                    if(name IN_LIST batch_names_${index} OR name IN_LIST batch_read_names)
                        set(chosen -1)
                        break()
                    endif()
                endforeach()
                if(read_names)
                    foreach(name IN LISTS batch_names_${index})
                        if(name IN_LIST read_names)
                            set(chosen -1)
                            break()
                        endif()
                    endforeach()
                endif()
            endif()
            math(EXPR index "${index} + 1")
        endwhile()
        if(chosen EQUAL -1)
            set(chosen ${batches})
            math(EXPR batches "${batches} + 1")
        endif()
        list(APPEND batch_sources_${chosen} "${source}")
        list(APPEND batch_names_${chosen} ${names})
        list(APPEND batch_namespaces_${chosen} ${namespaces})
        list(REMOVE_DUPLICATES batch_namespaces_${chosen})
        set_source_files_properties("${source}" TARGET_DIRECTORY ${target}
                                    PROPERTIES UNITY_GROUP "${target}_${chosen}")
    endforeach()
    set_property(TARGET ${target} PROPERTY UNITY_BUILD_MODE GROUP)
endfunction()

# Every other target of the tree that compiles in batches gets them the same way, once it is read whole
# (a source marked SKIP_UNITY_BUILD_INCLUSION still compiles alone). The libraries' batches are larger:
# their sources parse the same heavy headers of their own library, while a test batch is mostly held
# apart by the names its sources share and grows little past 8.
set(XP_UNITY_LIBRARY_BATCH_SIZE 32 CACHE STRING "Most sources in one batch of a library or program (batched builds)")
function(xp_unity_batch_targets directory)
    set(xp_unity_batch_size ${XP_UNITY_LIBRARY_BATCH_SIZE})
    get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(unity ${target} UNITY_BUILD)
        get_target_property(mode ${target} UNITY_BUILD_MODE)
        if(NOT unity OR mode STREQUAL "GROUP")
            continue()
        endif()
        get_target_property(target_sources ${target} SOURCES)
        get_target_property(source_dir ${target} SOURCE_DIR)
        set(sources)
        foreach(source IN LISTS target_sources)
            get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${source_dir}")
            get_source_file_property(skip "${source}" TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
            if(source MATCHES "\\.(c|cc|cpp|cxx)$" AND EXISTS "${source}" AND NOT skip)
                list(APPEND sources "${source}")
            endif()
        endforeach()
        list(LENGTH sources count)
        if(count GREATER 1)
            xp_unity_batches(${target} ${sources})
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        xp_unity_batch_targets("${subdirectory}")
    endforeach()
endfunction()

# Qt is not built for the race checker: its painting hands work to its own pool threads through locks the
# checker cannot see. Programs that run Qt leave out the modules it did not instrument; ours stay checked.
set(XP_QT_TSAN_OPTIONS "halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1")

# Runs a program on a virtual X server of its own (empty when the machine has none): tests started at
# once each get their own display.
find_program(XP_XVFB Xvfb)
find_program(XP_XAUTH xauth)
set(XP_OWN_DISPLAY "")
if(XP_XVFB AND XP_XAUTH)
    set(XP_OWN_DISPLAY "${PROJECT_SOURCE_DIR}/testing/own-display")
endif()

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

# A sanitizer build runs several times slower: its limits stretch so that they still catch only a hang.
function(xp_test_timeout seconds out)
    if(XP_SANITIZE)
        math(EXPR seconds "${seconds} * 5")
    endif()
    set(${out} ${seconds} PARENT_SCOPE)
endfunction()

function(xp_add_tests folder)
    if(NOT XP_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "TIMEOUT;ENVIRONMENT_MODIFICATION" "LIBS" ${ARGN})
    # A per-test limit turns a deadlock into a failure instead of a stuck run.
    set(limit "")
    if(ARG_TIMEOUT)
        xp_test_timeout(${ARG_TIMEOUT} limit)
    endif()
    set(libraries ${ARG_LIBS} xp_test_support GTest::gtest GTest::gtest_main Threads::Threads)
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
        if(XP_UNITY_BUILD)
            # Scheduled after the precompiled header's choice of each source, which it compares.
            cmake_language(EVAL CODE
                "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL xp_merge_alike_objects [[${program}]] ${shared_objects})")
        endif()
    endif()
    foreach(target IN LISTS programs)
        xp_add_test_suites(${target} "${limit}" "QT_QPA_PLATFORM=offscreen" "${ARG_ENVIRONMENT_MODIFICATION}")
    endforeach()
endfunction()

# One CTest entry per test suite of a program (XpTestSuites.cmake). The program's cases are listed when
# CTest starts, once the program is newer than its last listing.
set(XP_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/XpTestSuites.cmake")
function(xp_add_test_suites target timeout environment modification)
    set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    set(list_file "${base}_suites.cmake")
    set(program "$<TARGET_FILE:${target}>")
    string(CONCAT content
        "if(EXISTS [==[${program}]==])\n"
        "  include([==[${XP_TEST_SUITES_SCRIPT}]==])\n"
        "  if(NOT EXISTS [==[${list_file}]==] OR\n"
        "     NOT [==[${list_file}]==] IS_NEWER_THAN [==[${program}]==] OR\n"
        "     NOT [==[${list_file}]==] IS_NEWER_THAN [==[${XP_TEST_SUITES_SCRIPT}]==])\n"
        "    xp_test_suites_list([==[${program}]==] [==[${CMAKE_CURRENT_BINARY_DIR}]==] [==[${list_file}]==])\n"
        "  endif()\n"
        "  xp_test_suites_add([==[${program}]==] [==[${CMAKE_CURRENT_BINARY_DIR}]==] [==[${list_file}]==]\n"
        "    [==[${target}]==] [==[${timeout}]==] [==[${environment}]==] [==[${modification}]==])\n"
        "else()\n"
        "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
        "endif()\n")
    file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# A screen program's two runs: offscreen (checks without the grab) and under a virtual X server with the
# window's grab. The display's run makes every check the offscreen one makes and the grab's besides, so
# where a virtual X server is installed the offscreen entry stays registered (for the properties a
# CMakeLists gives it) but disabled.
function(xp_add_screen_tests target test_prefix)
    if(NOT XP_BUILD_TESTS)
        return()
    endif()
    xp_test_compile_options(${target})
    target_link_libraries(${target} PRIVATE xp_test_support)
    set(qt_tsan "")
    if(XP_SANITIZE STREQUAL "thread")
        set(qt_tsan "TSAN_OPTIONS=${XP_QT_TSAN_OPTIONS}")
    endif()
    xp_test_timeout(120 limit)
    # Programs a screen check starts inherit these too, and they have no suppressions of their own.
    set(display_lsan "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Applications/Gallerio/GallerioFramework/tests/ui/display-lsan.supp")
    add_test(NAME ${test_prefix}Offscreen COMMAND ${target})
    set_tests_properties(${test_prefix}Offscreen PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${display_lsan};${qt_tsan}"
                         TIMEOUT ${limit})
    if(XP_OWN_DISPLAY)
        set_tests_properties(${test_prefix}Offscreen PROPERTIES DISABLED TRUE)
        add_test(NAME ${test_prefix}Xvfb COMMAND ${XP_OWN_DISPLAY} $<TARGET_FILE:${target}>)
        set_tests_properties(${test_prefix}Xvfb PROPERTIES TIMEOUT ${limit} ENVIRONMENT
            "QT_QPA_PLATFORM=xcb;${display_lsan};${qt_tsan}")
    endif()
endfunction()

# A screen program: one source with GoogleTest and Qt's test library, linked to LIBS, its PNGs kept in the
# build folder beside it; run offscreen and under the virtual X server (xp_add_screen_tests).
function(xp_add_screen_program target source test_prefix)
    if(NOT XP_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} Qt6::Widgets Qt6::Test GTest::gtest GTest::gtest_main
                                            Threads::Threads)
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/testing")
    target_compile_definitions(${target} PRIVATE XP_SCREENSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}" QT_NO_KEYWORDS)
    xp_add_screen_tests(${target} ${test_prefix})
endfunction()

# The COST of a folder's long test suites, about their seconds: xp_test_suite_costs(SUITE SECONDS ...).
# CTest starts the entries of highest COST first and reads its recorded times only for entries without
# one, and a suite's COST is its number of cases: a long suite of few cases would start among the last and
# run on alone at the end. Read by CTest after the folder's programs listed their suites; a name that is
# not listed is passed over.
function(xp_test_suite_costs)
    if(NOT XP_BUILD_TESTS)
        return()
    endif()
    set(content "")
    set(pairs ${ARGN})
    while(pairs)
        list(POP_FRONT pairs suite seconds)
        string(APPEND content "set_tests_properties([==[${suite}]==] PROPERTIES COST ${seconds})\n")
    endwhile()
    set(file "${CMAKE_CURRENT_BINARY_DIR}/xp_test_suite_costs.cmake")
    file(WRITE "${file}" "${content}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()
