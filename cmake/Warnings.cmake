# The warnings the project's own code compiles without. Included by each top
# project after any third-party sources it builds (GoogleTest for Windows),
# so that only our targets get them; Qt's, Firebird's and GoogleTest's
# headers come in as system headers and are not checked.
# MODFACTURA_WERROR makes them errors: scripts/test turns it on; it stays off
# by default so that a newer compiler's new warnings do not stop a build.
option(MODFACTURA_WERROR "Treat the project's compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra -Wpedantic -Wconversion -Wshadow)
if(MODFACTURA_WERROR)
  add_compile_options(-Werror)
endif()
