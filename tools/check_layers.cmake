# Fails when a source folder includes from a layer above it.
#   cmake -DSRC=<repo>/src -P check_layers.cmake
# Layers, bottom first: utils; shell; the program's records and stores
# (config, app_settings, project_file_paths, events, telemetry); app; the
# features that use the application object; commands; main.
set(program "addin_messages,app,commands,main,window,download,revit,jobs,events,config,app_settings,project_file_paths,telemetry,auth,library,readers,quevant")
set(features "app,commands,main,window,download,revit,jobs,auth,library,readers,quevant")
set(rules
  "utils|shell,${program}"
  "shell|${program}"
  "config|${features}"
  "app_settings|${features}"
  "project_file_paths|${features}"
  "events|${features}"
  "telemetry|${features}"
  "addin_messages|${features}"
  "app|commands,main,window,download,revit,jobs,auth,library,readers,quevant"
  "window|commands,main"
  "download|commands,main"
  "revit|commands,main"
  "jobs|commands,main"
  "auth|commands,main"
  "library|commands,main"
  "readers|commands,main"
  "quevant|commands,main"
  "commands|main")
set(failures "")
foreach(rule ${rules})
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 above)
  string(REPLACE "," "|" above "${above}")
  file(GLOB_RECURSE sources ${SRC}/${folder}/*.hpp ${SRC}/${folder}/*.cpp ${SRC}/${folder}/*.in)
  foreach(f ${sources})
    file(STRINGS ${f} bad REGEX "^[ \t]*#[ \t]*include[ \t]+\"(${above})/")
    if(bad)
      file(RELATIVE_PATH rel ${SRC} ${f})
      list(APPEND failures "${rel}: ${bad}")
    endif()
  endforeach()
endforeach()
if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "includes that point up a layer:\n  ${text}")
endif()
message(STATUS "layering: every include points down")
