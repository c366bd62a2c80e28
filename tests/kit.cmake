# The window part of the platform layer: application shell, window loop,
# drawing and the open-file dialog. The tests that need a display run each on
# a private virtual X server (tools/with-xvfb), so they can run side by side.
find_package(X11 REQUIRED)
set(KIT_XVFB ${CMAKE_SOURCE_DIR}/tools/with-xvfb)
# Keep GTK away from the user's session: no accessibility bus, no session
# bus, settings kept in memory, recent files in the build tree.
set(KIT_GTK_ENV NO_AT_BRIDGE=1 GTK_A11Y=none DBUS_SESSION_BUS_ADDRESS=disabled: GSETTINGS_BACKEND=memory
                XDG_DATA_HOME=${CMAKE_CURRENT_BINARY_DIR}/kit_xdg_data)

add_executable(kit_testapp ${CMAKE_CURRENT_LIST_DIR}/kit_testapp.cpp)
target_link_libraries(kit_testapp PRIVATE kit)

add_executable(kit_window_test ${CMAKE_CURRENT_LIST_DIR}/kit_window_test.cpp)
target_link_libraries(kit_window_test PRIVATE GTest::gtest_main X11::X11)
target_compile_definitions(kit_window_test PRIVATE KIT_TESTAPP="$<TARGET_FILE:kit_testapp>")
add_dependencies(kit_window_test kit_testapp)

add_executable(kit_dialog_test ${CMAKE_CURRENT_LIST_DIR}/kit_dialog_test.cpp)
target_link_libraries(kit_dialog_test PRIVATE kit GTest::gtest_main X11::X11)

foreach(group Screen Input Stop Dialog)
  add_test(NAME kit_window_${group}
           COMMAND ${KIT_XVFB} $<TARGET_FILE:kit_window_test> --gtest_filter=${group}.*)
  set_tests_properties(kit_window_${group} PROPERTIES TIMEOUT 60 ENVIRONMENT "${KIT_GTK_ENV};${NO_LEAK_CHECK_ENV}")
endforeach()

add_test(NAME kit_dialog COMMAND ${KIT_XVFB} $<TARGET_FILE:kit_dialog_test> --gtest_filter=-*NoDisplay*)
set_tests_properties(kit_dialog PROPERTIES TIMEOUT 60 ENVIRONMENT "${KIT_GTK_ENV};${NO_LEAK_CHECK_ENV}")
add_test(NAME kit_dialog_no_display
         COMMAND env -u DISPLAY -u WAYLAND_DISPLAY $<TARGET_FILE:kit_dialog_test> --gtest_filter=*NoDisplay*)
set_tests_properties(kit_dialog_no_display PROPERTIES TIMEOUT 30 ENVIRONMENT "${KIT_GTK_ENV}")
