# Unity builds: each target's sources are compiled a batch at a time, as one file that includes
# them, so that the Qt, GoogleTest and standard headers are parsed once a batch instead of once a
# file. RELAY_UNITY_BUILD=OFF compiles file by file (to find a missing include, say).
option(RELAY_UNITY_BUILD "Compile each target's sources in batches" ON)
set(RELAY_UNITY_BATCH_SIZE 8 CACHE STRING "Most source files compiled as one in a unity build")
if(RELAY_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${RELAY_UNITY_BATCH_SIZE})
endif()

# relay_unity_apart(<folder> <files>...): compiles those files of <folder> (relative to the top) on
# their own, as their file-local names clash with a neighbour's of the same target.
function(relay_unity_apart folder)
  list(TRANSFORM ARGN PREPEND ${CMAKE_SOURCE_DIR}/${folder}/)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_SOURCE_DIR}/${folder}
                              PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Called once every folder is added.
function(relay_unity_exceptions)
  relay_unity_apart(platform realtime_slice.cpp)               # Mutex, as worker_priority.cpp
  relay_unity_apart(station/audio record_file.cpp)             # Fail(), as capture.cpp
  relay_unity_apart(station/net udp_client_thread.cpp)         # the read thread's steps, as the server's
  relay_unity_apart(tests/installer install_procedure_test.cpp)  # FolderCase, as shortcuts_test.cpp
  relay_unity_apart(tests/station/net dispatch_table_test.cpp)     # Row, as the other tests' tables
  # StartBoundMs, each as station_start_stop_test.cpp
  relay_unity_apart(tests/e2e station_close_test.cpp station_on_wayland_test.cpp station_without_display_test.cpp)
endfunction()
