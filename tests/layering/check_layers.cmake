# Builds each probe in the build folder BUILD_DIR: the first must build,
# the others must fail at their wrong-way include and nothing else.
function(build_probe target out_result out_output)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

build_probe(layering_probe_lower result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "A layer could not include the layers below it:\n${output}")
endif()

# The server's probes exist where the server is built (not on a cross build).
set(probes "layering_probe_app:app/lobby_app.h")
if(SERVER_PROBES)
  list(APPEND probes "layering_probe_server:launcher/game_folder.h"
                     "layering_probe_server_transport:api/http_transport.h")
endif()
foreach(probe IN LISTS probes)
  string(REPLACE ":" ";" parts "${probe}")
  list(GET parts 0 target)
  list(GET parts 1 header)
  build_probe(${target} result output)
  if(result EQUAL 0)
    message(FATAL_ERROR "${target} built: a wrong-way include of ${header} went through")
  endif()
  if(NOT output MATCHES "${header}: No such file")
    message(FATAL_ERROR "${target} failed for another reason than the wrong-way include:\n${output}")
  endif()
endforeach()
message(STATUS "Every layer sees only the layers below it")

include(${CMAKE_CURRENT_LIST_DIR}/check_include_pairs.cmake)
