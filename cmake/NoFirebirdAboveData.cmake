# Fails when a file compiled for a layer above data/ read Firebird's API
# header, directly or through a header of data/. Reads the compiler's
# dependency files of those layers' objects (-P script; BUILD_DIR given).
include(${CMAKE_CURRENT_LIST_DIR}/ObjectsReading.cmake)
mf_objects_reading("firebird/Interface\.h" n leaks widgets dm texts lookup save batch window app)
if(leaks)
  list(JOIN leaks "\n  " shown)
  message(FATAL_ERROR "firebird/Interface.h reaches files above data/ (keep Firebird's types behind "
                      "data/'s holders, FbForward.h):\n  ${shown}")
endif()
message(STATUS "${n} objects above data/ compile without firebird/Interface.h")
