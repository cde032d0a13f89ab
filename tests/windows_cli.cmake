# The command-line tests on Windows: the same files, the tools started by
# CreateProcessW (run_windows.cpp). A test that needs POSIX machinery skips
# with the reason; the files that are all such machinery are left out here.
add_executable(cli_tests
  cli_test.cpp
  cli_property_test.cpp
  files_test.cpp
  unpack_test.cpp
  pack_test.cpp
  options_test.cpp
  runs_test.cpp
  chunk_threads_test.cpp
  run_windows.cpp)
target_link_libraries(cli_tests PRIVATE GTest::gtest_main)
# mingw-w64's g++ 12 sees a memcpy overlap in a test name built by
# operator+ (a false -Wrestrict the native g++ does not show).
target_compile_options(cli_tests PRIVATE -Wno-restrict)
target_compile_definitions(cli_tests PRIVATE
  OMBRISK_BIN="$<TARGET_FILE:ombrisk>"
  OMBRISK_UNPACK_BIN="$<TARGET_FILE:ombrisk-unpack>"
  OMBRISK_PACK_BIN="$<TARGET_FILE:ombrisk-pack>"
  OMBRISK_SYNTH="$<TARGET_FILE:ombrisk-synth>")
add_dependencies(cli_tests ombrisk ombrisk-unpack ombrisk-pack ombrisk-synth)
# Under wine every process start costs a good fraction of a second: a test
# of its own per case would spend more time starting than testing, so the
# cases run in four shards (a failure's output names its case, a skip says
# why in the shard's output).
foreach(shard 0 1 2 3)
  add_test(NAME CliTests.shard${shard} COMMAND cli_tests)
  set_tests_properties(CliTests.shard${shard} PROPERTIES
    ENVIRONMENT "GTEST_TOTAL_SHARDS=4;GTEST_SHARD_INDEX=${shard}" TIMEOUT 300)
endforeach()
# The whole-file comparisons once more with each lower level forced, as on
# POSIX (the random command lines' property, all one-byte samples and the
# slowest case here, is left to the default level).
foreach(level plain sse)
  add_test(NAME ForcedLevel.${level} COMMAND cli_tests --gtest_filter=-CommandLineProperty.*)
  set_tests_properties(ForcedLevel.${level} PROPERTIES ENVIRONMENT "OMBRISK_SIMD=${level}" TIMEOUT 600)
endforeach()
