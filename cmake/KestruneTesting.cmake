# SPDX-License-Identifier: GPL-3.0-or-later
# kestrune_add_test(<name> SOURCES <files...> LIBS <targets...> [ENVIRONMENT <VAR=value...>] [TIMEOUT <seconds>])
#
# Builds one Qt Test executable and registers it with CTest. Every test runs on
# the offscreen platform with a private home and configuration folder (tests in
# Qt's test mode keep their settings under the home), so a test never
# reads or writes the developer's own settings.
function(kestrune_add_test name)
    cmake_parse_arguments(arg "" "TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${arg_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 300)
    endif()
    if(WIN32)
        # Run under Wine (the build's emulator) on the offscreen platform, each
        # test with a current-user registry hive of its own.
        qt_import_plugins(${name} INCLUDE Qt6::QOffscreenIntegrationPlugin)
        target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/testenvironment_win.cpp)
        target_link_libraries(${name} PRIVATE advapi32)
        set_tests_properties(${name} PROPERTIES
            TIMEOUT ${arg_TIMEOUT}
            ENVIRONMENT "${arg_ENVIRONMENT}")
    else()
        set_tests_properties(${name} PROPERTIES
            TIMEOUT ${arg_TIMEOUT}
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${CMAKE_CURRENT_BINARY_DIR}/${name}.home;XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/${name}.home/.config;${arg_ENVIRONMENT}")
    endif()
endfunction()
