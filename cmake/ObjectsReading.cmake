# mf_objects_reading(PATTERN OUT_COUNT OUT_READERS LAYER...): the objects the
# compiler built for those layers (their folders under BUILD_DIR), counted,
# and those whose dependency file names a header matching PATTERN. Stops
# when a layer has no dependency files: build first, with a compiler that
# writes them. For the layering checks (-P scripts).
function(mf_objects_reading pattern out_count out_readers)
  set(depfiles)
  foreach(layer IN LISTS ARGN)
    file(GLOB_RECURSE found "${BUILD_DIR}/${layer}/*.o.d")
    if(NOT found)
      message(FATAL_ERROR "no dependency files under ${BUILD_DIR}/${layer}: build first, with a compiler that writes them")
    endif()
    list(APPEND depfiles ${found})
  endforeach()
  set(readers)
  foreach(depfile IN LISTS depfiles)
    file(READ "${depfile}" deps)
    if(deps MATCHES "${pattern}")
      list(APPEND readers "${depfile}")
    endif()
  endforeach()
  list(LENGTH depfiles n)
  set(${out_count} ${n} PARENT_SCOPE)
  set(${out_readers} "${readers}" PARENT_SCOPE)
endfunction()
