# Proves that the layering check fails where it must. On a copy of src/,
# the copy as it is passes; then each planted file below, alone, must fail
# the check and be named by it. Last, a graph with a cycle must fail.
#   cmake -DSRC=<repo>/src -DCHECK=<repo>/tools/check_layers.cmake \
#         -DWORK=<scratch folder> -P check_layers_selftest.cmake
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE ${WORK})
file(COPY ${SRC}/ DESTINATION ${WORK}/src)

function(run_check script out_rc out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${WORK}/src -P ${script} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  set(${out_rc} ${rc} PARENT_SCOPE)
  set(${out_text} "${out}" PARENT_SCOPE)
endfunction()

set(failures "")

run_check(${CHECK} rc text)
if(NOT rc EQUAL 0)
  list(APPEND failures "the unchanged copy fails:\n${text}")
endif()

# file planted | its line | what the check must say
set(cases
  "readers/revit/planted.cpp|#include \"jobs/job_records.hpp\"|src/readers/revit/planted.cpp: #include \"jobs/job_records.hpp\" (readers may not include jobs)"
  "readers/pdf/engine/planted.c|  #  include <library/library_client.hpp>|(readers may not include library)"
  "readers/material/planted.h|#include \"app/app.hpp\"|src/readers/material/planted.h: #include \"app/app.hpp\" (readers may not include app)"
  "revit/planted.hpp|#include \"jobs/family_results.hpp\"|(revit may not include jobs)"
  "revit/websocket_server/planted.cpp|#include \"library/library_client.hpp\"|(revit may not include library)"
  "app/planted.hpp|#include \"auth/token_states.hpp\"|(app may not include auth)"
  "config/planted.cpp.in|#include \"app/app.hpp\"|src/config/planted.cpp.in: #include \"app/app.hpp\" (config may not include app)"
  "utils/planted.hpp|#include \"shell/shell_api.hpp\"|(utils may not include shell)"
  "library/planted.cpp|#include \"jobs/job_records.hpp\"|(library may not include jobs)"
  "unlisted/planted.cpp|#include \"utils/result.hpp\"|src/unlisted/ has no row in the graph")
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 planted)
  list(GET parts 1 line)
  list(GET parts 2 expected)
  get_filename_component(folder ${WORK}/src/${planted} DIRECTORY)
  set(made_folder FALSE)
  if(NOT EXISTS ${folder})
    set(made_folder TRUE)
  endif()
  file(WRITE ${WORK}/src/${planted} "// planted by the layering self-test\n${line}\n")
  run_check(${CHECK} rc text)
  if(rc EQUAL 0)
    list(APPEND failures "${planted}: the check passed")
  else()
    string(FIND "${text}" "${expected}" at)
    if(at EQUAL -1)
      list(APPEND failures "${planted}: the check failed without saying \"${expected}\":\n${text}")
    endif()
  endif()
  file(REMOVE ${WORK}/src/${planted})
  if(made_folder)
    file(REMOVE_RECURSE ${folder})
  endif()
endforeach()

# utils allowed to include main closes a cycle through every floor.
file(READ ${CHECK} script)
string(REPLACE "\"utils|\"" "\"utils|main\"" cyclic "${script}")
file(WRITE ${WORK}/cyclic_check.cmake "${cyclic}")
run_check(${WORK}/cyclic_check.cmake rc text)
string(FIND "${text}" "the graph has a cycle among: " at)
if(rc EQUAL 0 OR at EQUAL -1)
  list(APPEND failures "a graph with a cycle is not refused:\n${text}")
endif()

file(REMOVE_RECURSE ${WORK})
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "layering check: refuses every planted include")
