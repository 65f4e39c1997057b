# Plants one include into a one-file tree and runs the layer check on that tree: with EXPECT=refused the check
# must fail and name the planted line, with EXPECT=allowed it must pass.
# Run as: cmake -DCHECK=<check_includes.cmake> -DTREE=<empty folder> -DFILE=<room/file.cpp>
#               -DINCLUDE=<header> -DEXPECT=refused|allowed -P planted_include.cmake
file(REMOVE_RECURSE "${TREE}")
file(WRITE "${TREE}/${FILE}" "#include \"${INCLUDE}\"\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${TREE} -P ${CHECK}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(FIND "${output}" "${FILE}: #include \"${INCLUDE}\"" named)
if(EXPECT STREQUAL "refused")
  if(status EQUAL 0 OR named EQUAL -1)
    message(FATAL_ERROR "The layer check let ${FILE} include ${INCLUDE}:\n${output}")
  endif()
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "The layer check refused ${FILE} including ${INCLUDE}:\n${output}")
endif()
