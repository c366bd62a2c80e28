# The fast tile search of both encoders against the plain rules, alone and
# over whole frames searched on several threads.
add_executable(tilesearch_test ${CMAKE_CURRENT_LIST_DIR}/tilesearch_test.cpp)
target_link_libraries(tilesearch_test PRIVATE encoders GTest::gtest_main)
gtest_discover_tests(tilesearch_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
