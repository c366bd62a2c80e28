# The converter application: its logic without a window, and the whole
# program in a real window on a virtual display.
add_executable(app_test ${CMAKE_CURRENT_LIST_DIR}/app_test.cpp)
target_include_directories(app_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(app_test PRIVATE converter_app GTest::gtest_main)
gtest_discover_tests(app_test DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 300)

add_executable(encode_raw ${CMAKE_CURRENT_LIST_DIR}/encode_raw.cpp)
target_include_directories(encode_raw PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(encode_raw PRIVATE encoders)

add_test(NAME app_end_to_end
         COMMAND ${CMAKE_SOURCE_DIR}/tools/with-xvfb ${CMAKE_CURRENT_LIST_DIR}/app_e2e.sh
                 $<TARGET_FILE:converter> $<TARGET_FILE:encode_raw>)
set_tests_properties(app_end_to_end PROPERTIES TIMEOUT 600 ENVIRONMENT "${NO_LEAK_CHECK_ENV}")
