# Install rules and the Debian package. Included from the top-level CMakeLists.txt.
include(GNUInstallDirs)

set(TLVX_APP_ID ru.talvex.tlvxclient)
set(TLVX_PKG_DIR ${CMAKE_CURRENT_LIST_DIR})

# A stripped program keeps the compilers' .comment notes unless they are taken out as Debian's
# dh_strip does.
find_program(TLVX_OBJCOPY NAMES ${CMAKE_OBJCOPY} objcopy)
function(tlvx_strip_comment program)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${TLVX_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\" COMMAND_ERROR_IS_FATAL ANY)
  endif()")
endfunction()

install(TARGETS tlvxclient RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
tlvx_strip_comment(tlvxclient)
install(FILES ${TLVX_PKG_DIR}/${TLVX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TLVX_PKG_DIR}/tlvxclient.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${TLVX_PKG_DIR}/tlvxclient.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)

# The version goes into the metainfo and the man pages.
configure_file(${TLVX_PKG_DIR}/${TLVX_APP_ID}.metainfo.xml ${CMAKE_BINARY_DIR}/packaging/${TLVX_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${TLVX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(TARGETS tlvxctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
tlvx_strip_comment(tlvxctl)
if(TLVX_WITH_WEBNOTIFY)
  install(TARGETS webnotify RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  tlvx_strip_comment(webnotify)
endif()

# Man pages: every packaging/<program>.<section> whose program is built, compressed as Debian
# does. They are Russian, as the programs are, so they go under man/ru alone (man shows them
# with a Russian locale).
function(tlvx_install_man_pages)
  file(GLOB pages RELATIVE ${TLVX_PKG_DIR} ${TLVX_PKG_DIR}/*.[1-8])
  foreach(page IN LISTS pages)
    string(REGEX REPLACE "\\.[1-8]$" "" program ${page})
    string(REGEX REPLACE "^.*\\." "" section ${page})
    if(NOT TARGET ${program})
      continue()
    endif()
    configure_file(${TLVX_PKG_DIR}/${page} ${CMAKE_BINARY_DIR}/packaging/${page} @ONLY)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${page}.gz
      COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/${page} > ${CMAKE_BINARY_DIR}/packaging/${page}.gz
      DEPENDS ${CMAKE_BINARY_DIR}/packaging/${page} VERBATIM)
    # Built with its program, so building just the programs (package.sh) is enough to package.
    add_custom_target(tlvx_man_${program} DEPENDS ${CMAKE_BINARY_DIR}/packaging/${page}.gz)
    add_dependencies(${program} tlvx_man_${program})
    install(FILES ${CMAKE_BINARY_DIR}/packaging/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ru/man${section})
  endforeach()
endfunction()
# At the end of the top-level file, when every program's target exists.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tlvx_install_man_pages)

# The programs' manual pages are Russian only, which lintian is told here.
install(FILES ${TLVX_PKG_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tlvxclient)

# Copyright and changelog where Debian keeps them.
set(TLVX_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tlvxclient)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nc ${TLVX_PKG_DIR}/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${TLVX_PKG_DIR}/changelog VERBATIM)
add_custom_target(tlvx_changelog DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_dependencies(tlvxclient tlvx_changelog)
install(FILES ${TLVX_PKG_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${TLVX_DOC_DIR})

# cpack -G DEB in the build folder: tlvxclient_<version>_<arch>.deb, dependencies from the shared
# libraries (dpkg-shlibdeps), plus what no library names: Qt's X11/Wayland platform plugins and
# Qt's own Russian texts (the edit fields' menus, the standard buttons).
set(CPACK_PACKAGE_NAME tlvxclient)
set(CPACK_PACKAGE_VENDOR Talvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Talvex SMS server desktop client, shell tool and web notifier")
# Each line within 80 columns, as Debian's control file wants it.
set(CPACK_PACKAGE_DESCRIPTION "tlvxclient works directly on the Talvex SMS server's Firebird database:
it queues outgoing messages, shows sent and received ones, keeps clients in
groups and builds mailings (Russian interface).
tlvxctl does the same work from scripts and cron: send, import, export,
mailings, lists and statistics.
webnotify forwards one message to a web script by HTTP GET.")
set(CPACK_PACKAGE_CONTACT "Talvex <info@talvex.ru>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
# A local database (DBFBlocal=1) is opened by Firebird's embedded engine.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "firebird3.0-server-core")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://talvex.ru/")
include(CPack)
