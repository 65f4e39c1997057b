# Fails when a file includes a project header its room may not use; the includes point down:
#   core/ <- threads/ <- plumbing/ <- imagefiles/ (pixels/, deflate/ <- the formats <- the API and the codec
#   contract) <- bowmeter/, cli/; thumbnails/ sits on core/ and deflate/ alone.
# A format (any other folder of imagefiles/) includes only itself, the contract and the shared layers;
# pixels/ and deflate/ never include a format, the API or each other. Each room lists what it may include; an
# include of any other project folder fails. The fronts, tests/, bench/ and fuzz/ may include every room.
# Run as: cmake -DSOURCE_DIR=<root> -P check_includes.cmake
set(project_folders core threads plumbing imagefiles thumbnails bowmeter cli tests bench fuzz)
set(contract "imagefiles/image_codec.h imagefiles/codec_outcome.h imagefiles/codec_settings.h \
imagefiles/file_result.h")
# "room|what it may include" (a folder ends in /, a header is named whole, FORMAT is the format's own
# folder); the first room that holds a file decides, so the deeper rooms come first.
set(rules
    "imagefiles/pixels/|imagefiles/pixels/ core/ threads/"
    "imagefiles/deflate/|imagefiles/deflate/ core/ threads/"
    "imagefiles/*/|FORMAT ${contract} imagefiles/pixels/ imagefiles/deflate/ core/ threads/ plumbing/"
    "imagefiles/|imagefiles/ core/ threads/ plumbing/"
    "thumbnails/|thumbnails/ core/ imagefiles/deflate/"
    "plumbing/|plumbing/ threads/"
    "threads/|threads/ core/"
    "core/|core/")

string(REPLACE ";" "|" folders_pattern "${project_folders}")
set(failures "")
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.in")
foreach(source IN LISTS sources)
  set(allowed "")
  set(matched FALSE)
  foreach(rule IN LISTS rules)
    string(FIND "${rule}" "|" bar)
    string(SUBSTRING "${rule}" 0 ${bar} room)
    math(EXPR after "${bar} + 1")
    string(SUBSTRING "${rule}" ${after} -1 allowed)
    string(REPLACE " " ";" allowed "${allowed}")
    if(room STREQUAL "imagefiles/*/")
      # A format: a folder of imagefiles/ that the rules above have not claimed.
      if(source MATCHES "^imagefiles/([^/]+)/")
        string(REPLACE "FORMAT" "imagefiles/${CMAKE_MATCH_1}/" allowed "${allowed}")
        set(matched TRUE)
      endif()
    else()
      string(FIND "${source}" "${room}" at)
      if(at EQUAL 0)
        set(matched TRUE)
      endif()
    endif()
    if(matched)
      break()
    endif()
  endforeach()
  if(NOT matched)
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^#include \"")
  foreach(line IN LISTS includes)
    if(NOT line MATCHES "^#include \"((${folders_pattern})/[^\"]*)\"")
      continue()
    endif()
    set(header "${CMAKE_MATCH_1}")
    set(permitted FALSE)
    foreach(entry IN LISTS allowed)
      if(entry MATCHES "/$")
        string(FIND "${header}" "${entry}" at)
        if(at EQUAL 0)
          set(permitted TRUE)
        endif()
      elseif(header STREQUAL entry)
        set(permitted TRUE)
      endif()
    endforeach()
    if(NOT permitted)
      list(APPEND failures "${source}: ${line}")
    endif()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "A file includes a header its layer may not use:\n  ${text}")
endif()
message(STATUS "Layers: every include points down")
