# Every tests/*_test.cpp of a library becomes one GoogleTest program whose cases
# CTest runs one by one, in parallel.
if(XP_BUILD_TESTS)
    enable_testing()
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()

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
    file(GLOB test_sources CONFIGURE_DEPENDS "${folder}/*_test.cpp")
    foreach(source IN LISTS test_sources)
        get_filename_component(name "${source}" NAME_WE)
        add_executable(${name} "${source}")
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
        target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/testing")
        target_compile_definitions(${name} PRIVATE XP_TEST_DATA_DIR="${folder}/data")
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${timeout_property} ${modification_property})
    endforeach()
endfunction()
