# telva_add_test(<name> LABEL unit|integration SOURCES ... LIBS ...)
# One GoogleTest program, registered with CTest as one test under its label.
# Every test program links the shared test environment (tests/fixtures), whose
# main() prepares a temporary TELVA_HOME and can start child processes.
# SHARDS n: the program's cases are run as n tests of ctest (name_1 .. name_n, each a
# share of the cases, as the test framework deals them out), which ctest runs side by side
# and runs again one by one when one fails; TIMEOUT is then each share's.
function(telva_add_test name)
    cmake_parse_arguments(T "" "LABEL;TIMEOUT;SHARDS" "SOURCES;LIBS" ${ARGN})
    if(NOT T_LABEL)
        set(T_LABEL unit)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 900)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE telva_testenv ${T_LIBS} GTest::gtest GTest::gmock)
    set(tests)
    if(T_SHARDS)
        foreach(shard RANGE 1 ${T_SHARDS})
            math(EXPR index "${shard} - 1")
            add_test(NAME ${name}_${shard} COMMAND ${name})
            set_property(TEST ${name}_${shard} APPEND PROPERTY ENVIRONMENT
                         "GTEST_TOTAL_SHARDS=${T_SHARDS}" "GTEST_SHARD_INDEX=${index}")
            list(APPEND tests ${name}_${shard})
        endforeach()
    else()
        add_test(NAME ${name} COMMAND ${name})
        set(tests ${name})
    endif()
    set_tests_properties(${tests} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
    # The leak checker's suppressions (why each is there is in the file); the child
    # processes a test starts inherit them. A test program run by hand needs the same
    # LSAN_OPTIONS.
    if(TELVA_SANITIZE STREQUAL "address")
        foreach(test ${tests})
            set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
                         "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/leak.supp")
        endforeach()
    endif()
endfunction()

# telva_link_nas_layer(<test>)
# A test on the scripted engine whose windows pull in the NAS request layer: without the
# engine library nothing else gives the layer the frame's helpers (its network test among
# them), so the frame is linked in one group with the layer.
function(telva_link_nas_layer name)
    target_link_libraries(${name} PRIVATE "$<LINK_GROUP:RESCAN,OstraNas,OstraFrame>")
endfunction()
