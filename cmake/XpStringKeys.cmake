# A test per program that every string-table key its code asks for is in the tables the program loads,
# both as built (beside the program) and as installed. The code is the program's sources and those of
# every library it links from this tree; read once the whole tree is known.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The sources and the project headers of a target and of every target of this tree it links, written
# one a line to the file out.
function(xp_linked_sources_file target out)
    set(seen "")
    set(queue ${target})
    set(files "")
    while(queue)
        list(POP_FRONT queue item)
        # A private link is given as $<LINK_ONLY:name>; other generator expressions name no target here.
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
        if(NOT TARGET "${item}" OR item IN_LIST seen)
            continue()
        endif()
        list(APPEND seen "${item}")
        get_target_property(aliased "${item}" ALIASED_TARGET)
        if(aliased)
            list(APPEND queue "${aliased}")
            continue()
        endif()
        get_target_property(imported "${item}" IMPORTED)
        if(imported)
            continue()
        endif()
        get_target_property(dir "${item}" SOURCE_DIR)
        get_target_property(sources "${item}" SOURCES)
        foreach(source IN LISTS sources)
            if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cpp|cc|h|hpp|mm)$")
                continue()
            endif()
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}" NORMALIZE)
            if(EXISTS "${source}")
                list(APPEND files "${source}")
            endif()
        endforeach()
        get_target_property(includes "${item}" INTERFACE_INCLUDE_DIRECTORIES)
        foreach(include IN LISTS includes)
            string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" include "${include}")
            cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${include}" inside)
            if(inside AND IS_DIRECTORY "${include}")
                file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${include}/*.h")
                list(FILTER headers EXCLUDE REGEX "/(tests|tools)/")
                list(APPEND files ${headers})
            endif()
        endforeach()
        foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
            get_target_property(libraries "${item}" ${property})
            if(libraries)
                list(APPEND queue ${libraries})
            endif()
        endforeach()
    endwhile()
    list(REMOVE_DUPLICATES files)
    list(SORT files)
    list(JOIN files "\n" text)
    file(CONFIGURE OUTPUT "${out}" CONTENT "${text}\n" @ONLY)
endfunction()

# The build installed once into a scratch prefix for the checks of the installed tables, and removed
# after them, so that no table of an earlier run is checked.
set(xp_string_keys_prefix "${CMAKE_BINARY_DIR}/string-keys/installed")
add_test(NAME StringKeysInstall
         COMMAND "${CMAKE_COMMAND}" --install "${CMAKE_BINARY_DIR}" --prefix "${xp_string_keys_prefix}")
add_test(NAME StringKeysInstallRemove COMMAND "${CMAKE_COMMAND}" -E rm -rf "${xp_string_keys_prefix}")
set_tests_properties(StringKeysInstall PROPERTIES FIXTURES_SETUP xp_string_keys TIMEOUT 300)
set_tests_properties(StringKeysInstallRemove PROPERTIES FIXTURES_CLEANUP xp_string_keys)

# xp_string_keys_test(NAME PROGRAM TABLE...): the tables in the order the program asks them.
function(xp_string_keys_test name program)
    set(list_file "${CMAKE_BINARY_DIR}/string-keys/${program}.sources")
    xp_linked_sources_file(${program} "${list_file}")
    set(check "${PROJECT_SOURCE_DIR}/testing/string_keys_check.py")
    add_test(NAME ${name}
             COMMAND "${Python3_EXECUTABLE}" "${check}" --program "$<TARGET_FILE:${program}>"
                     --resource-dir "${XP_INSTALL_RESOURCE_DIR}" --sources "${list_file}" --tables ${ARGN}
                     --installed "${xp_string_keys_prefix}")
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED xp_string_keys TIMEOUT 120)
endfunction()
