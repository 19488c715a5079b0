# relay_link_check(<library>): links every object of <library> into a small program against the
# libraries it declares and nothing else, so that a call into an undeclared library fails the build.
set(RELAY_LINK_CHECK_MAIN ${CMAKE_CURRENT_LIST_DIR}/link_check_main.cpp)
function(relay_link_check library)
  add_executable(link_check_${library} ${RELAY_LINK_CHECK_MAIN})
  target_link_libraries(link_check_${library} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
  set_target_properties(link_check_${library} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                        ${CMAKE_BINARY_DIR}/link_checks)
endfunction()
