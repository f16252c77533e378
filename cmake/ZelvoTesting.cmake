# One GoogleTest executable per component. Each test process gets its own data folder
# (see tests/support/test_main.cpp), widgets render offscreen and libVLC starts no bus daemon.
function(zelvo_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE zelvo_test_main ${ARG_LIBS})
    zelvo_warnings(${name})
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DBUS_SESSION_BUS_ADDRESS=disabled:;ZELVO_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZELVO_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
