# Each layer publishes only its own folder of headers: a target that links a layer can include
# "<layer>/X.h", and nothing else of src/. The include folder holds a single link to the layer's
# sources, so that an include across layers fails to compile unless the target links that layer
# (scripts/check-layers holds the table of which layer may use which).
function(ew_publish_headers target layer)
  set(root ${CMAKE_BINARY_DIR}/include/${layer})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${layer})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${layer} ${root}/${layer} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
