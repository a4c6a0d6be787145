# Resources: each module's resource file (an RC-like text) is compiled at build time by
# tools/telva_rc.py into data the window layer reads (Platform/Win32/User/UserResources.h).
#
# telva_add_resources(<target> <file.rc> [INCLUDES <dir>...] [DEFINES <NAME=VALUE>...])
#   compiles the file into a source of the target: the program or library then carries
#   its string tables, dialogs, menus, icons, bitmaps and version record.
# telva_add_resource_file(<name> <file.rc> OUTPUT <path> [INCLUDES ...] [DEFINES ...])
#   makes a resource data file (a satellite language "DLL", never code) as target <name>.
#
# Scripts may include the Win32 stand-in's headers for the Windows numbers (styles,
# messages) and any header of their own for their ids. Their THEME pictures are drawn from
# the installed icon theme by rsvg-convert, once per build folder: every compile of a script
# finds the pictures an earlier one drew in the build's picture cache.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(TELVA_RSVG_CONVERT rsvg-convert)
if(NOT TELVA_RSVG_CONVERT OR NOT EXISTS /usr/share/icons/Adwaita/index.theme)
    message(FATAL_ERROR "the resources' pictures need rsvg-convert and the Adwaita icon theme: run tools/setup")
endif()
set(TELVA_RC ${CMAKE_CURRENT_LIST_DIR}/../tools/telva_rc.py CACHE INTERNAL "")
set(TELVA_PICTURE_CACHE ${CMAKE_BINARY_DIR}/picture-cache CACHE INTERNAL "")

function(_telva_rc_command output mode rc)
    cmake_parse_arguments(R "" "" "INCLUDES;DEFINES" ${ARGN})
    get_filename_component(rc_abs ${rc} ABSOLUTE)
    get_filename_component(rc_dir ${rc_abs} DIRECTORY)
    set(args ${mode} -o ${output} --depfile ${output}.d --picture-cache ${TELVA_PICTURE_CACHE} -I ${rc_dir})
    # The Win32 stand-in's family folders (TELVA_WIN32_INCLUDE_DIRS, set by Platform/Win32).
    foreach(dir ${TELVA_WIN32_INCLUDE_DIRS})
        list(APPEND args -I ${dir})
    endforeach()
    foreach(dir ${R_INCLUDES})
        get_filename_component(dir_abs ${dir} ABSOLUTE)
        list(APPEND args -I ${dir_abs})
    endforeach()
    foreach(def ${R_DEFINES})
        list(APPEND args -D ${def})
    endforeach()
    add_custom_command(OUTPUT ${output}
        COMMAND ${Python3_EXECUTABLE} ${TELVA_RC} ${args} ${rc_abs}
        DEPENDS ${rc_abs} ${TELVA_RC}
        DEPFILE ${output}.d
        COMMENT "Compiling resources ${rc}"
        VERBATIM)
endfunction()

function(telva_add_resources target rc)
    get_filename_component(name ${rc} NAME_WE)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_${name}_rc.cpp)
    _telva_rc_command(${output} --cpp ${rc} ${ARGN})
    target_sources(${target} PRIVATE ${output})
endfunction()

function(telva_add_resource_file name rc)
    cmake_parse_arguments(F "" "OUTPUT" "" ${ARGN})
    if(NOT F_OUTPUT)
        message(FATAL_ERROR "telva_add_resource_file(${name}) needs OUTPUT")
    endif()
    if(IS_ABSOLUTE ${F_OUTPUT})
        set(output ${F_OUTPUT})
    else()
        set(output ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${F_OUTPUT})
    endif()
    _telva_rc_command(${output} --data ${rc} ${F_UNPARSED_ARGUMENTS})
    add_custom_target(${name} ALL DEPENDS ${output})
endfunction()

# The compiler's THEME pictures, on a small theme of the test's own, and the program's tables
# against the installed theme.
add_test(NAME telva_rc_pictures_tests
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/../tools/tests/telva_rc_pictures_tests.py)
set_tests_properties(telva_rc_pictures_tests PROPERTIES LABELS unit TIMEOUT 300)
