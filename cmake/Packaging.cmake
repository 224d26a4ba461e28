# Installation and the Debian package.
#
#   cmake --install build/release --prefix /usr/local
#   (cd build/release && cpack)        -> tarvel_<version>_<arch>.deb
#
# Programs go to bin/, the sample days to share/tarvel/days/, the desktop
# entry and the icon to the usual XDG places. The package's dependencies are
# the shared libraries the programs link (found by dpkg-shlibdeps) plus what
# is loaded at run time: Qt's platform plugins and the fonts the windows use.
include(GNUInstallDirs)

foreach(program tarvel-client tarvel-server tarvel-signals)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

file(GLOB sample_days ${PROJECT_SOURCE_DIR}/data/*.csv)
install(FILES ${sample_days} DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvel/days)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tarvel-client.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/sources/shell/resources/tarvel.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvel)
set(CPACK_PACKAGE_VERSION 0.1.0)
set(CPACK_PACKAGE_CONTACT "Tarvel developers <dev@tarvel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Stock-index futures analysis: desktop client and server")
set(CPACK_PACKAGE_DESCRIPTION
    "tarvel-client shows live charts of stock-index futures and three indicators, writes buy, sell and flat signals to text files and manages the user's account; tarvel-server keeps accounts and replays market days; tarvel-signals replays a recorded day offline.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation2, fonts-noto-cjk")
set(CPACK_STRIP_FILES ON)
include(CPack)
