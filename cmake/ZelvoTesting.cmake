# One GoogleTest executable per component. Each test process gets its own data folder
# (see tests/support/test_main.cpp), widgets render offscreen and libVLC starts no bus daemon.
# GUI: the test main runs a QApplication. XVFB: the test runs under its own Xvfb display
# (xvfb-run -a, never a fixed display) on the xcb platform, for native video windows.
function(zelvo_add_test name)
    cmake_parse_arguments(ARG "GUI;XVFB;NETNS" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_GUI OR ARG_XVFB)
        target_link_libraries(${name} PRIVATE zelvo_test_main_gui ${ARG_LIBS})
    else()
        target_link_libraries(${name} PRIVATE zelvo_test_main ${ARG_LIBS})
    endif()
    zelvo_warnings(${name})
    set(_platform offscreen)
    if(ARG_XVFB)
        set(_platform xcb)
        add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp"
                 $<TARGET_FILE:${name}> --gtest_brief=1)
    elseif(ARG_NETNS)
        # A network namespace of its own: only loopback (up, with a multicast route), its own
        # ports, nothing reaches beyond the machine.
        find_program(ZELVO_UNSHARE unshare REQUIRED)
        find_program(ZELVO_IP ip PATHS /usr/sbin /sbin REQUIRED)
        add_test(NAME ${name}
            COMMAND ${ZELVO_UNSHARE} -n sh -c
                "${ZELVO_IP} link set lo up && ${ZELVO_IP} route add 224.0.0.0/4 dev lo && exec \"$0\" --gtest_brief=1"
                $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=${_platform};DBUS_SESSION_BUS_ADDRESS=disabled:;DBUS_SYSTEM_BUS_ADDRESS=disabled:;ZELVO_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZELVO_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
