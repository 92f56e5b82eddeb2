# While a database call waits, the wait gate lets Qt's queued calls through
# but holds timers back: the program's own deferred work must therefore be
# a timer (WaitGate::later), never a queued call. Fails when a source of the
# program (not its tests) makes one: Qt::QueuedConnection, invokeMethod, or
# QTimer::singleShot with no interval (which Qt turns into a queued call).
file(GLOB_RECURSE sources
  ${SOURCE_DIR}/app/*.cpp ${SOURCE_DIR}/app/*.h
  ${SOURCE_DIR}/modfactura/*.cpp ${SOURCE_DIR}/modfactura/*.h
  ${SOURCE_DIR}/save/*.cpp ${SOURCE_DIR}/save/*.h
  ${SOURCE_DIR}/dm/*.cpp ${SOURCE_DIR}/dm/*.h
  ${SOURCE_DIR}/widgets/*.cpp ${SOURCE_DIR}/widgets/*.h
  ${SOURCE_DIR}/data/*.cpp ${SOURCE_DIR}/data/*.h
  ${SOURCE_DIR}/texts/*.cpp ${SOURCE_DIR}/texts/*.h
  ${SOURCE_DIR}/platform/*.cpp ${SOURCE_DIR}/platform/*.h)
set(found "")
foreach(source ${sources})
  file(STRINGS ${source} lines REGEX "QueuedConnection|invokeMethod|singleShot\\( *0 *,")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    if(NOT line MATCHES "^//")
      list(APPEND found "${source}: ${line}")
    endif()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n" text)
  message(FATAL_ERROR "queued calls in the program's sources (use WaitGate::later):\n${text}")
endif()
