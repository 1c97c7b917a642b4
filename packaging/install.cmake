# Install rules and the Debian package. Included from the top-level CMakeLists.txt.
include(GNUInstallDirs)

set(TLVX_APP_ID ru.talvex.tlvxclient)
set(TLVX_PKG_DIR ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS tlvxclient RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TLVX_PKG_DIR}/${TLVX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TLVX_PKG_DIR}/tlvxclient.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${TLVX_PKG_DIR}/tlvxclient.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)

# The version goes into the metainfo and the man pages.
configure_file(${TLVX_PKG_DIR}/${TLVX_APP_ID}.metainfo.xml ${CMAKE_BINARY_DIR}/packaging/${TLVX_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${TLVX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
set(TLVX_MAN_PAGES tlvxclient.1 tlvxctl.1)
install(TARGETS tlvxctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TLVX_WITH_WEBNOTIFY)
  install(TARGETS webnotify RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  list(APPEND TLVX_MAN_PAGES webnotify.1)
endif()
foreach(page IN LISTS TLVX_MAN_PAGES)
  configure_file(${TLVX_PKG_DIR}/${page} ${CMAKE_BINARY_DIR}/packaging/${page} @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# cpack -G DEB in the build folder: tlvxclient_<version>_<arch>.deb, dependencies from the shared
# libraries (dpkg-shlibdeps), plus what no library names: Qt's X11/Wayland platform plugins.
set(CPACK_PACKAGE_NAME tlvxclient)
set(CPACK_PACKAGE_VENDOR Talvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Talvex SMS server desktop client and web notifier")
set(CPACK_PACKAGE_DESCRIPTION "tlvxclient works directly on the Talvex SMS server's Firebird database: it queues
outgoing messages, shows sent and received ones, keeps clients in groups and builds mailings
(Russian interface). webnotify forwards one message to a web script by HTTP GET.")
set(CPACK_PACKAGE_CONTACT "Talvex <info@talvex.ru>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# A local database (DBFBlocal=1) is opened by Firebird's embedded engine.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "firebird3.0-server-core")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://talvex.ru/")
include(CPack)
