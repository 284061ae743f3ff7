# The layer table: every source folder has a layer, and a file may include
# only headers of its own layer or of lower ones. Toolkit (Qt) headers belong
# to the window layer and above. Run with -DSOURCE_DIR=<project root>:
#   cmake -DSOURCE_DIR=. -P cmake/CheckLayers.cmake
# Each violation names both files; any violation fails the run.

# Folder (relative to the root, longest match wins) and its layer, lowest first.
set(LAYERS
  "platform=0"
  "verbhost=1"       # the file-manager extension: the registry reader only
  "app/core=1"       # services the engine builds on: threads, notification, settings, log
  "engine=2"
  "codecs=3"
  "net=4"
  "app=5"            # the application shell: start-up, single instance, command line
  "app/models=6"     # window logic without a toolkit
  "findplay=6"
  "app/window=7"     # the toolkit
  "app/program=8"
  "tools=8")
set(TOOLKIT_LAYER 7)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayers: pass -DSOURCE_DIR=<project root>")
endif()
get_filename_component(root "${SOURCE_DIR}" ABSOLUTE)

# Sets ${out_layer} and ${out_name} for a path relative to the root ("" when outside the table).
function(layer_of path out_layer out_name)
  set(best_length -1)
  set(best_layer "")
  set(best_name "")
  foreach(entry ${LAYERS})
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 folder)
    list(GET pair 1 layer)
    string(LENGTH "${folder}" length)
    string(FIND "${path}" "${folder}/" at)
    if(at EQUAL 0 AND length GREATER best_length)
      # "app" holds only the files directly in it; its subfolders have rows of their own.
      string(SUBSTRING "${path}" ${length} -1 rest)
      string(SUBSTRING "${rest}" 1 -1 rest)
      string(FIND "${rest}" "/" slash)
      if(folder STREQUAL "app" AND NOT slash EQUAL -1)
        continue()
      endif()
      set(best_length ${length})
      set(best_layer ${layer})
      set(best_name "${folder}")
    endif()
  endforeach()
  set(${out_layer} "${best_layer}" PARENT_SCOPE)
  set(${out_name} "${best_name}" PARENT_SCOPE)
endfunction()

set(folders "")
foreach(entry ${LAYERS})
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 folder)
  list(APPEND folders "${root}/${folder}/*.h" "${root}/${folder}/*.cpp")
endforeach()
file(GLOB_RECURSE files ${folders})
list(REMOVE_DUPLICATES files)

set(violations 0)
foreach(file ${files})
  file(RELATIVE_PATH relative "${root}" "${file}")
  layer_of("${relative}" from_layer from_name)
  if(from_layer STREQUAL "")
    continue()
  endif()
  get_filename_component(directory "${file}" DIRECTORY)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${lines})
    if(line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z]*)")
      if(from_layer LESS TOOLKIT_LAYER)
        message("layer check: ${relative} (${from_name}) includes the toolkit header <${CMAKE_MATCH_1}>, which only the window layer may use")
        math(EXPR violations "${violations} + 1")
      endif()
      continue()
    endif()
    if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(included "${CMAKE_MATCH_1}")
    # Quoted includes resolve next to the file first, then from the root.
    if(EXISTS "${directory}/${included}")
      get_filename_component(target "${directory}/${included}" ABSOLUTE)
    elseif(EXISTS "${root}/${included}")
      get_filename_component(target "${root}/${included}" ABSOLUTE)
    else()
      continue()
    endif()
    file(RELATIVE_PATH target_relative "${root}" "${target}")
    layer_of("${target_relative}" to_layer to_name)
    if(NOT to_layer STREQUAL "" AND to_layer GREATER from_layer)
      message("layer check: ${relative} (${from_name}, layer ${from_layer}) includes ${target_relative} (${to_name}, layer ${to_layer}), a higher layer")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "layer check: ${violations} include(s) point upward; see the table in cmake/CheckLayers.cmake")
endif()
