# The feed decoder's tests, in two programs of their own: decoder_tests, and
# decode_memory_tests, which replaces operator new for everything it links.
# The test build runs them with the rest; a build without the tests (the
# package's) still defines them, outside its default targets, when GoogleTest
# is there: scripts/check-cpu-baseline builds them with the flags that ship and
# runs them on emulated CPUs.
function(tapewatch_decoder_tests)
  set(unit ${PROJECT_SOURCE_DIR}/tests/unit)
  add_executable(decoder_tests ${unit}/decode_kernel_test.cpp ${unit}/decode_paths_test.cpp
                               ${unit}/decode_test.cpp ${unit}/row_text_test.cpp)
  target_link_libraries(decoder_tests PRIVATE tapewatch_feed simdjson::simdjson)
  add_executable(decode_memory_tests ${unit}/decode_memory_test.cpp)
  target_link_libraries(decode_memory_tests PRIVATE tapewatch_feed)
  foreach(program decoder_tests decode_memory_tests)
    # Only header helpers: the support library needs the test build.
    target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${program} PRIVATE GTest::gtest_main)
    tapewatch_warnings(${program})
    if(TAPEWATCH_BUILD_TESTS)
      gtest_discover_tests(${program} DISCOVERY_TIMEOUT 60)
    else()
      set_target_properties(${program} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
endfunction()
