# Tests of the platform layer's core: logging, strings, files, pixel buffers
# and the video player. The player tests make their videos at run time with
# the ffmpeg command (tools/deps --tests installs it).
if(TARGET kit_core)
  find_program(FFMPEG_EXECUTABLE ffmpeg)
  if(NOT FFMPEG_EXECUTABLE)
    message(WARNING "ffmpeg not found: the video player tests will fail until it is installed")
    set(FFMPEG_EXECUTABLE ffmpeg)
  endif()

  add_executable(video_core_tests ${CMAKE_CURRENT_SOURCE_DIR}/video_core_test.cpp)
  target_link_libraries(video_core_tests PRIVATE kit_core GTest::gtest_main)
  gtest_discover_tests(video_core_tests TEST_PREFIX "video.")

  add_executable(video_player_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/video_player_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/video_bad_input_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/video_fixtures.cpp)
  target_compile_definitions(video_player_tests PRIVATE FFMPEG_EXECUTABLE="${FFMPEG_EXECUTABLE}")
  target_link_libraries(video_player_tests PRIVATE kit_core GTest::gtest_main)
  gtest_discover_tests(video_player_tests TEST_PREFIX "video." DISCOVERY_TIMEOUT 60)
endif()
