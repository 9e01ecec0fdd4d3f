# Build helpers: one OBJECT library per source unit, tests and programs linking
# the transitive closure of the units they name.
#
#   qv_unit(<name> SOURCES a.cpp [b.cpp] [DEPS unit...])
#   qv_test(<name> SOURCES t.cpp [...] UNITS unit... [LABELS l...])
#   qv_program(<name> SOURCES main.cpp UNITS unit...)
#   qv_bench(<name> SOURCES b.cpp UNITS unit...)
#
# A source file that is missing, or a unit that no qv_unit defines, ends the
# configure step with an error naming it: skipping the unit would silently drop
# every program, test and benchmark that needs it. With QV_ALLOW_MISSING=ON
# (work in progress) they are skipped with a note instead.

option(QV_ALLOW_MISSING "Skip units, programs and tests whose sources or units are missing" OFF)
set_property(GLOBAL PROPERTY QV_UNITS "")

# Reports what is missing: a configure error, or a note with QV_ALLOW_MISSING.
function(qv_missing what)
  if(QV_ALLOW_MISSING)
    message(STATUS "${what}, skipped")
  else()
    message(FATAL_ERROR "${what} (configure with -DQV_ALLOW_MISSING=ON to skip it)")
  endif()
endfunction()

function(qv_unit name)
  cmake_parse_arguments(U "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT U_SOURCES)
    qv_missing("unit ${name}: no source files")
    return()
  endif()
  foreach(src IN LISTS U_SOURCES)
    if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${src}")
      qv_missing("unit ${name}: ${CMAKE_CURRENT_SOURCE_DIR}/${src} is missing")
      return()
    endif()
  endforeach()
  add_library(${name} OBJECT ${U_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC qv_thirdparty)
  qv_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY QV_UNITS ${name})
  set_property(GLOBAL PROPERTY QV_DEPS_${name} "${U_DEPS}")
endfunction()

function(qv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(QV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Resolves the closure of units; sets <out> to the list, or to "MISSING:<unit>".
function(qv_closure out)
  set(todo ${ARGN})
  set(done "")
  get_property(all GLOBAL PROPERTY QV_UNITS)
  while(todo)
    list(POP_FRONT todo u)
    if(u IN_LIST done)
      continue()
    endif()
    if(NOT u IN_LIST all)
      set(${out} "MISSING:${u}" PARENT_SCOPE)
      return()
    endif()
    list(APPEND done ${u})
    get_property(d GLOBAL PROPERTY QV_DEPS_${u})
    list(APPEND todo ${d})
  endwhile()
  set(${out} "${done}" PARENT_SCOPE)
endfunction()

function(qv_link_units target)
  qv_closure(units ${ARGN})
  foreach(u IN LISTS units)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${u}>)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${u},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  target_link_libraries(${target} PRIVATE qv_thirdparty Threads::Threads)
endfunction()

# Returns TRUE in <ok> when every source and unit is present.
function(qv_check ok kind name)
  cmake_parse_arguments(C "" "" "SOURCES;UNITS" ${ARGN})
  foreach(src IN LISTS C_SOURCES)
    if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${src}")
      qv_missing("${kind} ${name}: ${CMAKE_CURRENT_SOURCE_DIR}/${src} is missing")
      set(${ok} FALSE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  qv_closure(units ${C_UNITS})
  if(units MATCHES "^MISSING:(.*)")
    qv_missing("${kind} ${name}: needs unit ${CMAKE_MATCH_1}, which is not built")
    set(${ok} FALSE PARENT_SCOPE)
    return()
  endif()
  set(${ok} TRUE PARENT_SCOPE)
endfunction()

function(qv_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;UNITS;LABELS" ${ARGN})
  qv_check(ok test ${name} SOURCES ${T_SOURCES} UNITS ${T_UNITS})
  if(NOT ok)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  qv_link_units(${name} ${T_UNITS})
  # Each test in a scratch folder of its own that it must leave empty (tests/CMakeLists.txt).
  target_sources(${name} PRIVATE $<TARGET_OBJECTS:qv_scratch>)
  target_link_libraries(${name} PRIVATE qv_testsupport GTest::gtest GTest::gtest_main)
  qv_warnings(${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  qv_scratch_folder(work ${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} FIXTURES_REQUIRED qv_scratch LABELS "${T_LABELS}"
    WORKING_DIRECTORY ${work})
endfunction()

function(qv_program name)
  cmake_parse_arguments(P "" "" "SOURCES;UNITS" ${ARGN})
  qv_check(ok program ${name} SOURCES ${P_SOURCES} UNITS ${P_UNITS})
  if(NOT ok)
    return()
  endif()
  add_executable(${name} ${P_SOURCES})
  qv_link_units(${name} ${P_UNITS})
  qv_warnings(${name})
endfunction()

function(qv_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;UNITS" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  qv_check(ok bench ${name} SOURCES ${B_SOURCES} UNITS ${B_UNITS})
  if(NOT ok)
    return()
  endif()
  # Built by `make bench` (target benches), not by every build: no test runs them.
  add_executable(${name} EXCLUDE_FROM_ALL ${B_SOURCES})
  qv_link_units(${name} ${B_UNITS})
  target_link_libraries(${name} PRIVATE benchmark::benchmark)
  qv_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY QV_BENCHES ${name})
endfunction()

# A test folder with its own CMakeLists.txt.
function(qv_subdirectory dir)
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  else()
    qv_missing("folder ${dir}: ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt is missing")
  endif()
endfunction()

# Called after every folder: the benchmarks as one target, and a unit that needs
# a unit which is not built (tests and programs needing it have been refused already).
function(qv_finalize)
  get_property(benches GLOBAL PROPERTY QV_BENCHES)
  add_custom_target(benches)
  if(benches)
    add_dependencies(benches ${benches})
  endif()
  get_property(all GLOBAL PROPERTY QV_UNITS)
  foreach(u IN LISTS all)
    qv_closure(c ${u})
    if(c MATCHES "^MISSING:(.*)")
      qv_missing("unit ${u}: needs unit ${CMAKE_MATCH_1}, which is not built")
      set_target_properties(${u} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
  endforeach()
endfunction()

# An independent check: a small program built from our units writes packets or
# values, and a Python script checks them with another implementation.
#   qv_oracle(<test name> PROGRAM <name> SOURCES <files> UNITS <units> SCRIPT <file>
#             [ARGS <extra script arguments>] [TIMEOUT <s>])
# The script gets the program's path first; exit status 77 means skipped.
function(qv_oracle test)
  cmake_parse_arguments(O "" "PROGRAM;SCRIPT;TIMEOUT" "SOURCES;UNITS;ARGS" ${ARGN})
  # Several oracles may share one helper program.
  if(NOT TARGET ${O_PROGRAM})
    qv_program(${O_PROGRAM} SOURCES ${O_SOURCES} UNITS ${O_UNITS})
  endif()
  if(NOT TARGET ${O_PROGRAM})
    return()
  endif()
  if(NOT O_TIMEOUT)
    set(O_TIMEOUT 300)
  endif()
  # Its working directory: a scratch folder of its own (qv_scratch_tests, tests/CMakeLists.txt).
  # A script whose independent implementation is missing exits 77 naming the
  # module: that fails the test (scripts/install-deps.sh installs them all).
  add_test(NAME ${test}
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/${O_SCRIPT} $<TARGET_FILE:${O_PROGRAM}> ${O_ARGS})
  set_tests_properties(${test} PROPERTIES TIMEOUT ${O_TIMEOUT})
endfunction()
