# Tests of the MV19 encoder: its lifecycle and key frames, the block coder, the
# tile analysis and palette, the tile records and the map section, and how a
# conversion ends when its file cannot be created or written, or writes none.
add_executable(mv19_test
  ${CMAKE_CURRENT_LIST_DIR}/mv19_lifecycle_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mv19_coder_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mv19_analysis_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mv19_records_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mv19_file_test.cpp)
target_link_libraries(mv19_test PRIVATE encoders GTest::gtest_main)
gtest_discover_tests(mv19_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
