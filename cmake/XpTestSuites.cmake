# Read by CTest before a run: one CTest entry per test suite of a GoogleTest program, which runs that
# suite's cases in one process. Loading Qt and the fixtures' libraries was most of a short test's cost,
# and a suite's cases share their set-up anyway. A failing case is named in the entry's output.

# Writes to list_file the program's suites and the number of cases each runs (its disabled ones left out).
function(xp_test_suites_list executable workdir list_file)
    execute_process(COMMAND "${executable}" --gtest_list_tests
                    WORKING_DIRECTORY "${workdir}"
                    TIMEOUT 60
                    OUTPUT_VARIABLE listing
                    ERROR_VARIABLE errors
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        file(WRITE "${list_file}" "set(xp_listed_failed TRUE)\n")
        return()
    endif()
    string(REPLACE ";" "\\;" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(suites)
    set(counts)
    set(suite "")
    set(count 0)
    foreach(line IN LISTS lines)
        if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
            if(suite)
                list(APPEND counts ${count})
            endif()
            set(suite "${CMAKE_MATCH_1}")
            list(APPEND suites "${suite}")
            set(count 0)
        elseif(suite AND line MATCHES "^  ([^ #]+)")
            set(name "${CMAKE_MATCH_1}")
            if(NOT suite MATCHES "^(.*/)?DISABLED_" AND NOT name MATCHES "^DISABLED_")
                math(EXPR count "${count} + 1")
            endif()
        endif()
    endforeach()
    if(suite)
        list(APPEND counts ${count})
    endif()
    file(WRITE "${list_file}" "set(xp_listed_failed FALSE)\nset(xp_listed_suites [==[${suites}]==])\n"
                              "set(xp_listed_counts [==[${counts}]==])\n")
endfunction()

# Adds the entries of a listed program. The programs of the tree are read in one CTest run, one after
# the other: a suite name that an earlier program took already gets this program's name after an @.
function(xp_test_suites_add executable workdir list_file program timeout environment modification)
    include("${list_file}")
    if(xp_listed_failed)
        # The program cannot even list its cases: one entry that fails and shows why.
        add_test("${program}_NOT_LISTED" "${executable}" --gtest_list_tests)
        return()
    endif()
    get_property(taken GLOBAL PROPERTY xp_test_suite_names)
    foreach(suite count IN ZIP_LISTS xp_listed_suites xp_listed_counts)
        set(entry "${suite}")
        list(FIND taken "${suite}" earlier)
        if(earlier GREATER -1)
            set(entry "${suite}@${program}")
        endif()
        set_property(GLOBAL APPEND PROPERTY xp_test_suite_names "${suite}")
        add_test("${entry}" "${executable}" "--gtest_filter=${suite}.*")
        set(properties ENVIRONMENT "${environment}" WORKING_DIRECTORY "${workdir}" LABELS "${program}")
        if(modification)
            list(APPEND properties ENVIRONMENT_MODIFICATION "${modification}")
        endif()
        if(timeout)
            # The limit of one case for each case the entry runs: still a hang's catch, not a measure.
            set(cases ${count})
            if(cases EQUAL 0)
                set(cases 1)
            endif()
            math(EXPR limit "${timeout} * ${cases}")
            list(APPEND properties TIMEOUT ${limit})
        endif()
        if(count EQUAL 0)
            list(APPEND properties DISABLED TRUE)
        else()
            # Without an earlier run's times CTest starts the costliest entries first.
            list(APPEND properties COST ${count})
        endif()
        set_tests_properties("${entry}" PROPERTIES ${properties})
    endforeach()
endfunction()
