# Helpers shared by every folder.

# hq_library(NAME <target> SOURCES ... [LIBS ...] [PRIVATE_LIBS ...]): a shared
# library of ours. LIBS are the libraries its headers use (passed on to whoever
# links it), PRIVATE_LIBS those only its sources use. Its symbols are hidden
# unless marked with the export macro of its folder (<TARGET>_EXPORT from
# <target>_export.h, generated next to the build files). The project root is
# the include root of every layer (headers include "platform/ui/tform.h"), so
# scripts/check-layers.sh, not the include path, keeps the arrows.
include(GenerateExportHeader)
function(hq_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  generate_export_header(${target} EXPORT_FILE_NAME ${CMAKE_CURRENT_BINARY_DIR}/${target}_export.h)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  install(TARGETS ${target} LIBRARY DESTINATION ${HQ_INSTALL_LIBDIR})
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
  # The embedded server loads its procedure modules from beside its library.
  add_dependencies(${name} capture_procedures)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set(environment "QT_QPA_PLATFORM=offscreen;HQCOPY_SOURCE_DIR=${PROJECT_SOURCE_DIR};HQCOPY_LIB_DIR=${CMAKE_BINARY_DIR}/lib")
  if(HQ_TEST_TRACE)
    list(APPEND environment "HQCOPY_SQL_TRACE=${HQ_SQL_TRACE_DIR}/${name}.sql")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 300)
endfunction()
