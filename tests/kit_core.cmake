# Tests of the platform layer's core: logging, strings, files, pixel buffers
# and the video player. The player tests, like the converter's, make their
# videos at run time with the ffmpeg command (tools/deps --tests installs it);
# without it they are still built, and fail when run.
find_program(FFMPEG_EXECUTABLE ffmpeg)
if(NOT FFMPEG_EXECUTABLE)
  message(WARNING "ffmpeg not found: the video player and converter tests will fail until it is installed")
  set(FFMPEG_EXECUTABLE ffmpeg)
endif()

add_executable(kit_core_test ${CMAKE_CURRENT_LIST_DIR}/kit_core_test.cpp)
target_link_libraries(kit_core_test PRIVATE kit_core GTest::gtest_main)
gtest_discover_tests(kit_core_test TEST_PREFIX "kit_core.")

add_executable(video_player_test
  ${CMAKE_CURRENT_LIST_DIR}/video_player_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/video_bad_input_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/video_fixtures.cpp)
target_compile_definitions(video_player_test PRIVATE FFMPEG_EXECUTABLE="${FFMPEG_EXECUTABLE}")
target_link_libraries(video_player_test PRIVATE kit_core GTest::gtest_main)
gtest_discover_tests(video_player_test TEST_PREFIX "video." DISCOVERY_TIMEOUT 60)
