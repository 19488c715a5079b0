# relay_label_tests(LABELS <labels> TESTS <test names> [COST n]): gives single tests of a program
# labels of their own (its whole list). gtest_discover_tests names its tests at build time, so the
# labels are set from a file that ctest reads after the discovered tests; call this after the
# program's gtest_discover_tests. ctest passes over a name that no longer exists without a word, so
# a renamed test is renamed here too; `ctest -N -L <label>` lists the tests that carry a label.
function(relay_label_tests)
  cmake_parse_arguments(LABEL "" "COST" "LABELS;TESTS" ${ARGN})
  set(cost "")
  if(LABEL_COST)
    set(cost " COST ${LABEL_COST}")
  endif()
  set(text "")
  foreach(name IN LISTS LABEL_TESTS)
    string(APPEND text "set_tests_properties([==[${name}]==] PROPERTIES LABELS \"${LABEL_LABELS}\"${cost})\n")
  endforeach()
  string(MD5 tag "${LABEL_TESTS}")
  set(file "${CMAKE_CURRENT_BINARY_DIR}/test_labels_${tag}.cmake")
  file(WRITE "${file}" "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# relay_label_slow(LABELS <labels of the program> TESTS <test names>): adds the label "slow" to tests
# that only wait on the protocol's long real timers. Their cost puts them first in a parallel run,
# so that the longest tests do not start last.
function(relay_label_slow)
  cmake_parse_arguments(SLOW "" "" "LABELS;TESTS" ${ARGN})
  relay_label_tests(LABELS ${SLOW_LABELS} slow TESTS ${SLOW_TESTS} COST 1000)
endfunction()
