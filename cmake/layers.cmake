# vantorel_layer(TARGET LAYER FOLDER [SEES lower layers...])
# Gives TARGET an include folder of its own that holds one link per layer
# it may use: its own FOLDER as LAYER, and each lower layer it SEES. Sources
# include "<layer>/<file>.h", so a header of a layer above (or beside) is
# simply not found and the build fails at the wrong-way include.
function(vantorel_layer target layer folder)
  cmake_parse_arguments(ARG "" "" "SEES" ${ARGN})
  set(view ${CMAKE_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${view})
  file(CREATE_LINK ${folder} ${view}/${layer} SYMBOLIC)
  foreach(lower IN LISTS ARG_SEES)
    get_property(lower_folder GLOBAL PROPERTY VANTOREL_LAYER_FOLDER_${lower})
    if(NOT lower_folder)
      message(FATAL_ERROR "Layer ${layer} sees ${lower}, which is not defined (yet)")
    endif()
    file(CREATE_LINK ${lower_folder} ${view}/${lower} SYMBOLIC)
  endforeach()
  set_property(GLOBAL PROPERTY VANTOREL_LAYER_FOLDER_${layer} ${folder})
  target_include_directories(${target} PUBLIC ${view})
endfunction()
