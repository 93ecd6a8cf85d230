# Helpers shared by every folder.

# hq_library(NAME <target> SOURCES ... [LIBS ...]): a shared library of ours.
# Its symbols are hidden unless marked with the export macro of its folder
# (<TARGET>_EXPORT from <target>_export.h, generated next to the build files).
include(GenerateExportHeader)
function(hq_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  generate_export_header(${target} EXPORT_FILE_NAME ${CMAKE_CURRENT_BINARY_DIR}/${target}_export.h)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
endfunction()

# hq_test(NAME <name> SOURCES ... LIBS ...): a QtTest case run by ctest on the
# offscreen platform. In a folder that sets HQ_TEST_TRACE, the embedded server
# traces every statement of the test into sql-trace/<name>.sql of the build,
# where the T-SQL parse check of scripts/run-tests.sh reads them.
set(HQ_SQL_TRACE_DIR ${CMAKE_BINARY_DIR}/sql-trace)
file(MAKE_DIRECTORY ${HQ_SQL_TRACE_DIR})
function(hq_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set(environment "QT_QPA_PLATFORM=offscreen;HQCOPY_SOURCE_DIR=${PROJECT_SOURCE_DIR};HQCOPY_LIB_DIR=${CMAKE_BINARY_DIR}/lib")
  if(HQ_TEST_TRACE)
    list(APPEND environment "HQCOPY_SQL_TRACE=${HQ_SQL_TRACE_DIR}/${name}.sql")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 300)
endfunction()

# hq_add_part(<dir>): add_subdirectory when the folder has a CMakeLists.txt and
# HQCOPY_PARTS (a list of folders such as platform/core) is empty or names it,
# one of its parents or one of its subfolders. A test folder tests/X follows X,
# or HQCOPY_TEST_PARTS when that is set; tests/ itself is always entered.
function(hq_add_part dir)
  set(full ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  if(NOT EXISTS ${full}/CMakeLists.txt)
    return()
  endif()
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${full})
  set(parts ${HQCOPY_PARTS})
  if(HQCOPY_TEST_PARTS AND rel MATCHES "^tests/")
    set(parts ${HQCOPY_TEST_PARTS})
  endif()
  if(parts AND NOT rel STREQUAL "tests")
    string(REGEX REPLACE "^tests/" "" rel "${rel}")
    set(wanted FALSE)
    foreach(part ${parts})
      string(FIND "${part}/" "${rel}/" a)
      string(FIND "${rel}/" "${part}/" b)
      if(a EQUAL 0 OR b EQUAL 0)
        set(wanted TRUE)
      endif()
    endforeach()
    if(NOT wanted)
      return()
    endif()
  endif()
  add_subdirectory(${dir})
endfunction()
