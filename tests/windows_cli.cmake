# The command-line tests on Windows: the same files, the tools started by
# CreateProcessW (run_windows.cpp). A test that needs POSIX machinery skips
# with the reason; the files that are all such machinery are left out here.
add_executable(cli_tests
  cli_test.cpp
  cli_property_test.cpp
  unpack_test.cpp
  pack_test.cpp
  options_test.cpp
  runs_test.cpp
  run_windows.cpp)
target_link_libraries(cli_tests PRIVATE GTest::gtest_main)
target_compile_definitions(cli_tests PRIVATE
  OMBRISK_BIN="$<TARGET_FILE:ombrisk>"
  OMBRISK_UNPACK_BIN="$<TARGET_FILE:ombrisk-unpack>"
  OMBRISK_PACK_BIN="$<TARGET_FILE:ombrisk-pack>"
  OMBRISK_SYNTH="$<TARGET_FILE:ombrisk-synth>")
add_dependencies(cli_tests ombrisk ombrisk-unpack ombrisk-pack ombrisk-synth)
gtest_discover_tests(cli_tests DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300)
