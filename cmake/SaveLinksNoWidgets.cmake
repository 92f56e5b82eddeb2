# Fails when the save's protocol could show a widget: its library's link
# closure (LINKS, a file written at configure time) holds Qt6::Widgets or
# mf_widgets, or an object compiled in save/ or texts/ read a QtWidgets
# header (the compiler's dependency files; -P script, BUILD_DIR given).
include(${CMAKE_CURRENT_LIST_DIR}/ObjectsReading.cmake)
file(READ "${LINKS}" links)
set(widgets ${links})
list(FILTER widgets INCLUDE REGEX "Qt6?::Widgets|Qt6?Widgets|mf_widgets")
if(widgets)
  list(JOIN widgets ", " shown)
  message(FATAL_ERROR "mf_save links widgets (${shown}); its closure: ${links}")
endif()
mf_objects_reading("QtWidgets/" n leaks save texts)
if(leaks)
  list(JOIN leaks "\n  " shown)
  message(FATAL_ERROR "a QtWidgets header reaches the save's protocol (its outcomes go up to the window, which "
                      "shows the boxes):\n  ${shown}")
endif()
message(STATUS "mf_save links no widgets, and its ${n} objects read no QtWidgets header")
