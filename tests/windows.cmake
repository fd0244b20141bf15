# The core tests cross-built for Windows. GoogleTest is built from the
# sources Debian's libgtest-dev installs. Left out:
# - the tests of the POSIX backends (termios, ptys, sockets, sysfs, flock);
# - the tests that start lorim-sim or namelor-cli as processes or serve the
#   model on a pty (fork, exec, poll: the end-to-end and fault-matrix tests,
#   cli_test, app_texts_test, extras_lists_test, sim_controller_test,
#   sim_reprog_test); scripts/test-windows runs namelor-cli.exe against
#   lorim-sim on a pty instead;
# - the tests that check file errors through POSIX means (file size limits,
#   permission bits, another user: names_files_test, settings_test), and the
#   cross-check of the code page with iconv (names_cp1251_test);
# - the fuzz regressions (their targets make scratch files with POSIX calls).
# tests/win/ holds the tests of the Windows backends, built only here.
set(NAMELOR_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows build")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${NAMELOR_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(NAMELOR_WIN_TESTS
  cli_session_pace_test
  commands_csv_test
  commands_test
  config_dialogs_test
  extras_monitor_test
  link_exchange_test
  link_frames_test
  link_port_test
  link_probes_test
  link_telnet_test
  names_codec_test
  names_editor_test
  names_list_test
  platform_command_line_test
  platform_device_ids_test
  settings_port_assignments_test
  settings_user_prefs_test
  sim_fault_status_test
  transfer_control_test
  transfer_link_test
  transfer_names_test
  transfer_reprog_test
  transfer_roundtrip_test)
set(win_test_sources)
foreach(t ${NAMELOR_WIN_TESTS})
  list(APPEND win_test_sources ${CMAKE_CURRENT_SOURCE_DIR}/${t}.cpp)
endforeach()
file(GLOB win_only_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win/*.cpp)
add_executable(namelor_tests ${win_test_sources} ${win_only_tests})
target_link_libraries(namelor_tests PRIVATE namelor_core lorim_sim_core namelor_cli_core gtest gtest_main)
namelor_program(namelor_tests)
# The test data travels with the program (Wine sees the Linux folder as Z:).
target_compile_definitions(namelor_tests PRIVATE NAMELOR_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
                                                 NAMELOR_BIN_DIR="${CMAKE_BINARY_DIR}")

# The window tests, on a static Qt for Windows (scripts/build-qt-windows).
# Left out, each for its reason:
# - main_program_test, main_startup_test, ports_program_test,
#   live_windows_test and command_guard_test start the program or lorim-sim
#   as processes on a pty;
#   scripts/test-windows runs the windows against lorim-sim on a COM port
#   instead (tests/win/gui/), and the installed namelor.exe.
if(TARGET namelor_gui)
  file(GLOB win_gui_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gui/*.cpp)
  list(FILTER win_gui_tests EXCLUDE REGEX "/gui/(main_program|main_startup|ports_program|live_windows|command_guard)_test\\.cpp$")
  # The whole program against a controller on a COM port (scripts/test-windows).
  file(GLOB win_only_gui_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win/gui/*.cpp)
  list(APPEND win_gui_tests ${win_only_gui_tests})
  find_package(Qt6 COMPONENTS Test REQUIRED)
  add_executable(namelor_gui_tests ${win_gui_tests})
  target_link_libraries(namelor_gui_tests PRIVATE namelor_gui lorim_sim_core Qt6::Test gtest gtest_main)
  # Both ways of showing windows: on a display (Wine's own driver) and offscreen.
  qt_import_plugins(namelor_gui_tests INCLUDE Qt6::QWindowsIntegrationPlugin Qt6::QOffscreenIntegrationPlugin)
  namelor_program(namelor_gui_tests)
  target_include_directories(namelor_gui_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/gui)
  target_compile_definitions(namelor_gui_tests PRIVATE NAMELOR_PROGRAM="$<TARGET_FILE:namelor>"
                             NAMELOR_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
endif()
