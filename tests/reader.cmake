# A strict MV18/MV19 reader written apart from the encoders, its tests on
# hand-built files, and the round trip encoder -> file -> reader.
add_library(mvreader STATIC ${CMAKE_CURRENT_LIST_DIR}/mvreader.cpp)
target_include_directories(mvreader PUBLIC ${CMAKE_CURRENT_LIST_DIR})

add_executable(mvreader_test ${CMAKE_CURRENT_LIST_DIR}/mvreader_test.cpp)
target_link_libraries(mvreader_test PRIVATE mvreader GTest::gtest_main)
gtest_discover_tests(mvreader_test DISCOVERY_TIMEOUT 30)

# The round trip needs an encoder: each one is tested once its header and
# source exist.
if(TARGET encoders)
  set(ROUNDTRIP_DEFINITIONS)
  foreach(format mv18 mv19)
    if(EXISTS ${PROJECT_SOURCE_DIR}/encoders/${format}.h AND EXISTS ${PROJECT_SOURCE_DIR}/encoders/${format}.cpp)
      string(TOUPPER ${format} FORMAT)
      list(APPEND ROUNDTRIP_DEFINITIONS HAVE_${FORMAT}=1)
    endif()
  endforeach()
  if(ROUNDTRIP_DEFINITIONS)
    add_executable(roundtrip_test ${CMAKE_CURRENT_LIST_DIR}/roundtrip_test.cpp)
    target_compile_definitions(roundtrip_test PRIVATE ${ROUNDTRIP_DEFINITIONS})
    target_link_libraries(roundtrip_test PRIVATE encoders mvreader GTest::gtest_main)
    gtest_discover_tests(roundtrip_test DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 300)
  endif()
endif()
