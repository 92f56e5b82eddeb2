# Fails when a protocol that shows nothing could show a widget: its
# library's link closure (LINKS, a file written at configure time) holds
# Qt6::Widgets or mf_widgets, or an object compiled in its folders read a
# QtWidgets header (the compiler's dependency files; -P script, BUILD_DIR
# given). LIBRARY and LAYERS (its folders, ';'-separated) name the protocol:
# the save's (mf_save, in save/ and texts/) unless given.
include(${CMAKE_CURRENT_LIST_DIR}/ObjectsReading.cmake)
if(NOT LIBRARY)
  set(LIBRARY mf_save)
endif()
if(NOT LAYERS)
  set(LAYERS save texts)
endif()
file(READ "${LINKS}" links)
set(widgets ${links})
list(FILTER widgets INCLUDE REGEX "Qt6?::Widgets|Qt6?Widgets|mf_widgets")
if(widgets)
  list(JOIN widgets ", " shown)
  message(FATAL_ERROR "${LIBRARY} links widgets (${shown}); its closure: ${links}")
endif()
mf_objects_reading("QtWidgets/" n leaks ${LAYERS})
if(leaks)
  list(JOIN leaks "\n  " shown)
  message(FATAL_ERROR "a QtWidgets header reaches ${LIBRARY} (its outcomes go up to the window, which shows the "
                      "boxes):\n  ${shown}")
endif()
message(STATUS "${LIBRARY} links no widgets, and its ${n} objects read no QtWidgets header")
