# What `cmake --install` puts in place, and the Debian package made of it
# with `cpack -G DEB` in the build folder:
#   bin/modfactura
#   libexec/modfactura/modfactura-ventana, libexec/modfactura/modfactura-lote
#   share/applications/modfactura.desktop
#   share/icons/hicolor/32x32/apps/modfactura.png
#   share/man/man1/modfactura.1.gz, share/man/es/man1/modfactura.1.gz
#   share/doc/modfactura/copyright, share/doc/modfactura/changelog.gz
include(GNUInstallDirs)

# The desktop icon is the one the program draws for itself, written to a
# PNG at build time so that the two cannot drift apart.
add_executable(mf_write_icon ${CMAKE_CURRENT_LIST_DIR}/write-icon.cpp)
target_link_libraries(mf_write_icon PRIVATE mf_window Qt6::Gui)
set(MF_ICON_PNG ${CMAKE_BINARY_DIR}/packaging/modfactura.png)
add_custom_command(
  OUTPUT ${MF_ICON_PNG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND mf_write_icon ${MF_ICON_PNG} 32
  DEPENDS mf_write_icon
  COMMENT "Drawing the desktop icon"
  VERBATIM)
add_custom_target(mf_icon ALL DEPENDS ${MF_ICON_PNG})

# Manual pages and the changelog go compressed, as Debian wants them:
# gzip -9, with no name or time stamp in the header so that the package is
# reproducible. The pages carry the project's version.
set(MF_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
function(mf_gzip_for_package source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${source} ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${output}"
    VERBATIM)
endfunction()
configure_file(${CMAKE_CURRENT_LIST_DIR}/modfactura.1 ${MF_PACKAGING_OUT}/en/modfactura.1 @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/modfactura.es.1 ${MF_PACKAGING_OUT}/es/modfactura.1 @ONLY)
mf_gzip_for_package(${MF_PACKAGING_OUT}/en/modfactura.1 ${MF_PACKAGING_OUT}/en/modfactura.1.gz)
mf_gzip_for_package(${MF_PACKAGING_OUT}/es/modfactura.1 ${MF_PACKAGING_OUT}/es/modfactura.1.gz)
mf_gzip_for_package(${CMAKE_CURRENT_LIST_DIR}/changelog ${MF_PACKAGING_OUT}/changelog.gz)
add_custom_target(mf_package_docs ALL DEPENDS
  ${MF_PACKAGING_OUT}/en/modfactura.1.gz ${MF_PACKAGING_OUT}/es/modfactura.1.gz
  ${MF_PACKAGING_OUT}/changelog.gz)

install(TARGETS modfactura RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The two programs `modfactura` becomes, where it looks for them.
install(TARGETS modfactura-ventana modfactura-lote RUNTIME DESTINATION ${MF_PROGRAMS_INSTALL_DIR})
# The Spanish page is the program's own language; the English one is the
# fallback that man shows in any other locale.
install(FILES ${MF_PACKAGING_OUT}/en/modfactura.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${MF_PACKAGING_OUT}/es/modfactura.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/es/man1)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${MF_PACKAGING_OUT}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/modfactura.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${MF_ICON_PNG}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)

set(CPACK_PACKAGE_NAME modfactura)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "modfactura")
# A placeholder team address on a domain reserved for examples (RFC 2606):
# valid in form, and never anybody's real mailbox.
set(CPACK_PACKAGE_CONTACT "Equipo de modfactura <modfactura@example.org>")
# The one-line summary; the long text below follows it, Spanish first.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Corrige el vencimiento o el vendedor de una factura de venta")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds the libraries it links to (Qt, the Firebird client)
# with their versions; the embedded engine is a plugin that the client
# library loads at run time, which no link shows, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "firebird3.0-server-core")
# The faces closest to the ones the window was drawn for.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Herramienta de escritorio que modifica el vencimiento o el vendedor de una
factura de venta previamente grabada en la base de datos Firebird de una
compañía. Actualiza la factura y el vencimiento de sus movimientos de
cliente, con el disparador de actualización de facturas apagado durante la
escritura.
.
Corrects the due date or the salesperson of a sales invoice already saved
in a company's Firebird database: a desktop tool that updates the invoice
and the due date of its customer-ledger movements, with the invoice-update
trigger switched off during the write.")

include(CPack)
