# The architecture of the native host as a graph, and the check that the
# sources keep to it.
#   cmake -DSRC=<repo>/src -P check_layers.cmake
#
# Each row names a folder of src/ and the folders its files may include
# from. Any other include of a folder of src/ fails, in .c, .h, .cpp, .hpp
# and .in files alike, and so does a folder of src/ that has no row. The
# graph must have no cycle. src/README.md draws it; change both together.
#
# Floors, bottom first: utils; shell; the records and stores (config,
# app_settings, project_file_paths, events, telemetry, addin_messages); app;
# the clients and readers (download, auth, library, quevant, readers,
# window); the add-in link and the reader helper (revit, reader_helper); the upload jobs (jobs); commands; main.
cmake_minimum_required(VERSION 3.20)

set(graph
  "utils|"
  "shell|utils"
  "config|shell,utils"
  "app_settings|config,utils"
  "project_file_paths|app_settings,utils"
  "events|config,shell"
  "telemetry|utils"
  "addin_messages|utils"
  "app|app_settings,config,shell,utils"
  # The access token's state lives with auth; the clients that carry the
  # token read it there.
  "auth|app,config,shell,telemetry,utils"
  "download|app,auth,config,shell,telemetry,utils"
  "library|addin_messages,app,auth,utils"
  "quevant|app,auth,telemetry,utils"
  # Readers only read files: no application object, no job, no service.
  "readers|telemetry,utils"
  "window|app,config,shell"
  # The readers run in a helper process; this is the program's way to it.
  "reader_helper|app,readers,telemetry,utils"
  # The add-in link knows no feature: they register their handlers with it.
  "revit|addin_messages,app,download,events,project_file_paths,quevant,telemetry,utils"
  "jobs|addin_messages,app,config,download,events,library,reader_helper,readers,revit,telemetry,utils"
  "commands|app,app_settings,auth,config,download,jobs,project_file_paths,revit,shell,utils,window"
  "main|*")

set(failures "")

# The folders of src/, and the row of each.
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SRC} ${SRC}/*)
set(folders "")
foreach(entry ${entries})
  if(IS_DIRECTORY ${SRC}/${entry})
    list(APPEND folders ${entry})
  endif()
endforeach()
set(rows "")
foreach(row ${graph})
  string(REPLACE "|" ";" parts "${row}")
  list(GET parts 0 folder)
  list(LENGTH parts count)
  set(allowed "")
  if(count GREATER 1)
    list(GET parts 1 allowed)
    string(REPLACE "," ";" allowed "${allowed}")
  endif()
  set(allowed_${folder} ${allowed})
  list(APPEND rows ${folder})
endforeach()
# "*": every other folder that has a row.
foreach(folder ${rows})
  if("*" IN_LIST allowed_${folder})
    set(allowed_${folder} ${rows})
    list(REMOVE_ITEM allowed_${folder} ${folder})
  endif()
endforeach()
foreach(folder ${folders})
  if(NOT folder IN_LIST rows)
    list(APPEND failures "src/${folder}/ has no row in the graph (tools/check_layers.cmake)")
  endif()
endforeach()
foreach(folder ${rows})
  foreach(target ${allowed_${folder}})
    if(NOT target IN_LIST rows)
      list(APPEND failures "the row of ${folder} names ${target}, which has no row")
    endif()
  endforeach()
endforeach()

# No cycle: take away, round by round, the folders whose every allowed
# folder is gone; a cycle is what is left.
set(left ${rows})
set(progress TRUE)
while(progress AND left)
  set(progress FALSE)
  foreach(folder ${left})
    set(ready TRUE)
    foreach(target ${allowed_${folder}})
      if(target IN_LIST left AND NOT target STREQUAL folder)
        set(ready FALSE)
      endif()
    endforeach()
    if(ready)
      list(REMOVE_ITEM left ${folder})
      set(progress TRUE)
    endif()
  endforeach()
endwhile()
if(left)
  list(JOIN left ", " cycle)
  list(APPEND failures "the graph has a cycle among: ${cycle}")
endif()

# Every include of a folder of src/, quoted or angled.
list(JOIN folders "|" folder_pattern)
set(include_pattern "^[ \t]*#[ \t]*include[ \t]*[\"<](${folder_pattern})/")
foreach(folder ${folders})
  if(NOT folder IN_LIST rows)
    continue()
  endif()
  file(GLOB_RECURSE sources ${SRC}/${folder}/*.c ${SRC}/${folder}/*.h ${SRC}/${folder}/*.cpp ${SRC}/${folder}/*.hpp
       ${SRC}/${folder}/*.in)
  foreach(f ${sources})
    file(STRINGS ${f} lines REGEX "${include_pattern}")
    foreach(line ${lines})
      string(REGEX MATCH "${include_pattern}" found "${line}")
      set(target ${CMAKE_MATCH_1})
      if(NOT target STREQUAL folder AND NOT target IN_LIST allowed_${folder})
        file(RELATIVE_PATH rel ${SRC} ${f})
        string(STRIP "${line}" line)
        list(APPEND failures "src/${rel}: ${line} (${folder} may not include ${target})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "the sources leave the graph:\n  ${text}")
endif()
message(STATUS "layering: every include follows the graph")
