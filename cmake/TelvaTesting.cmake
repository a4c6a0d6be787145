# telva_add_test(<name> LABEL unit|integration SOURCES ... LIBS ...)
# One GoogleTest program, registered with CTest as one test under its label.
# Every test program links the shared test environment (tests/fixtures), whose
# main() prepares a temporary TELVA_HOME and can start child processes.
function(telva_add_test name)
    cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT T_LABEL)
        set(T_LABEL unit)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 900)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE telva_testenv ${T_LIBS} GTest::gtest GTest::gmock)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
    # The leak checker's suppressions (why each is there is in the file); the child
    # processes a test starts inherit them. A test program run by hand needs the same
    # LSAN_OPTIONS.
    if(TELVA_SANITIZE STREQUAL "address")
        set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
                     "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/leak.supp")
    endif()
endfunction()

# telva_link_nas_layer(<test>)
# A test on the scripted engine whose windows pull in the NAS request layer: without the
# engine library nothing else gives the layer the frame's helpers (its network test among
# them), so the frame is linked in one group with the layer.
function(telva_link_nas_layer name)
    target_link_libraries(${name} PRIVATE "$<LINK_GROUP:RESCAN,OstraNas,OstraFrame>")
endfunction()
