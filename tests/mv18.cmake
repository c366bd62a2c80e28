# Tests of the MV18 encoder: its lifecycle and console lines, the block coder,
# the tile analysis and palette, the tile records and the file writer.
add_executable(mv18_test
  ${CMAKE_CURRENT_LIST_DIR}/mv18_lifecycle_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mv18_coder_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mv18_analysis_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mv18_records_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mv18_file_test.cpp)
target_link_libraries(mv18_test PRIVATE encoders GTest::gtest_main)
gtest_discover_tests(mv18_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
