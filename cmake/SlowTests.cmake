# relay_label_slow(LABELS <labels of the program> TESTS <test names>): adds the label "slow" to tests
# that only wait on the protocol's long real timers. gtest_discover_tests names its tests at build
# time, so the labels are set from a file that ctest reads after the discovered tests; call this after
# the program's gtest_discover_tests. ctest passes over a name that no longer exists without a word,
# so a renamed test is renamed here too; `ctest -N -L slow` lists the tests that carry the label.
# Their cost puts them first in a parallel run, so that the longest tests do not start last.
function(relay_label_slow)
  cmake_parse_arguments(SLOW "" "" "LABELS;TESTS" ${ARGN})
  set(labels ${SLOW_LABELS} slow)
  set(text "")
  foreach(name IN LISTS SLOW_TESTS)
    string(APPEND text "set_tests_properties([==[${name}]==] PROPERTIES LABELS \"${labels}\" COST 1000)\n")
  endforeach()
  string(MD5 tag "${SLOW_TESTS}")
  set(file "${CMAKE_CURRENT_BINARY_DIR}/slow_labels_${tag}.cmake")
  file(WRITE "${file}" "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()
