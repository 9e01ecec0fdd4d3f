# Configures a copy of the source tree without one of its files: the configure
# step must fail and name the file (a missing unit source once left configure
# at status 0, the programs, tests and benchmarks that need it dropped).
#   cmake -DSOURCE_DIR=<tree> -DWORK=<scratch dir> -DREMOVE=<path in the tree>
#         -DGENERATOR=<generator> -DCXX=<compiler> -P configure_missing.cmake
# The copy links every top-level entry but the folder of the removed file,
# which is copied; build folders are left out.
cmake_minimum_required(VERSION 3.22)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/src")
string(REGEX MATCH "^[^/]+" folder "${REMOVE}")
file(GLOB entries RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
foreach(e IN LISTS entries)
  if(e MATCHES "^(\\.|build)")
    continue()
  elseif(e STREQUAL folder)
    file(COPY "${SOURCE_DIR}/${e}" DESTINATION "${WORK}/src")
  else()
    file(CREATE_LINK "${SOURCE_DIR}/${e}" "${WORK}/src/${e}" SYMBOLIC)
  endif()
endforeach()
file(REMOVE "${WORK}/src/${REMOVE}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${WORK}/src" -B "${WORK}/bin" -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(REMOVE_RECURSE "${WORK}")
if(rc EQUAL 0)
  message(FATAL_ERROR "configure passed without ${REMOVE}:\n${out}")
endif()
string(FIND "${out}" "/${REMOVE}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "configure failed without naming ${REMOVE}:\n${out}")
endif()
message(STATUS "configure refused the tree without ${REMOVE}")
