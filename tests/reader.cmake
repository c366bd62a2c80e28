# A strict MV18/MV19 reader written apart from the encoders, its tests on
# hand-built files, and the round trip encoder -> file -> reader of both
# formats.
add_library(mvreader STATIC ${CMAKE_CURRENT_LIST_DIR}/mvreader.cpp)
target_include_directories(mvreader PUBLIC ${CMAKE_CURRENT_LIST_DIR})

add_executable(mvreader_test ${CMAKE_CURRENT_LIST_DIR}/mvreader_test.cpp)
target_link_libraries(mvreader_test PRIVATE mvreader GTest::gtest_main)
gtest_discover_tests(mvreader_test DISCOVERY_TIMEOUT 30)

add_executable(roundtrip_test ${CMAKE_CURRENT_LIST_DIR}/roundtrip_test.cpp)
target_link_libraries(roundtrip_test PRIVATE encoders mvreader GTest::gtest_main)
gtest_discover_tests(roundtrip_test DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 300)
