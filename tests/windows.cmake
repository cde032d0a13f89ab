# The tools as a Windows user runs them, started by CreateProcessW: names in
# any script, binary standard output, and the outputs' refusals in their
# Windows forms (a read-only file, a directory in the way, one file under
# two spellings).
add_executable(windows_tests windows_test.cpp)
target_link_libraries(windows_tests PRIVATE GTest::gtest_main)
target_compile_definitions(windows_tests PRIVATE
  OMBRISK_PACK_BIN=L"$<TARGET_FILE:ombrisk-pack>"
  OMBRISK_UNPACK_BIN=L"$<TARGET_FILE:ombrisk-unpack>")
add_dependencies(windows_tests ombrisk-pack ombrisk-unpack)
gtest_discover_tests(windows_tests DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300)
