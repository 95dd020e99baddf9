# Installation: the programs, their manual pages, and the desktop launcher with its icon. The
# Debian package (debian/) installs through this and adds what Debian keeps apart.
include(GNUInstallDirs)
install(TARGETS clacker clacker-paper RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/clacker.1 ${PROJECT_SOURCE_DIR}/doc/clacker-paper.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The desktop's launcher: the typewriter in an 80x25 terminal window, through the virtual printer.
configure_file(${PROJECT_SOURCE_DIR}/desktop/clacker-window.in ${PROJECT_BINARY_DIR}/clacker-window
               @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/desktop/clacker.desktop.in ${PROJECT_BINARY_DIR}/clacker.desktop
               @ONLY)
install(PROGRAMS ${PROJECT_BINARY_DIR}/clacker-window
        DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/clacker)
install(FILES ${PROJECT_BINARY_DIR}/clacker.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/clacker.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
