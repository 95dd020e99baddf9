# Installation and the Debian package (cpack in the build directory). lintian --pedantic passes
# the package: stripped binaries, compressed manual pages, the machine-readable copyright file
# and the changelog under /usr/share/doc/clacker.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS clacker clacker-paper RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The compiler's version notes are of no use in an installed binary (Debian's strip drops them).
install(CODE "
  foreach(program clacker clacker-paper)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()")

# Every manual page in doc/, compressed as Debian wants them: -n keeps the time stamp out, so that
# the same page gives the same bytes.
file(GLOB manual_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/*.1)
set(compressed_pages)
foreach(page IN LISTS manual_pages)
  get_filename_component(name ${page} NAME)
  set(compressed ${PROJECT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9nc ${page} > ${compressed}
    DEPENDS ${page}
    VERBATIM)
  list(APPEND compressed_pages ${compressed})
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${compressed_pages})
install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(package_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/clacker)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${package_doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME clacker)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Clacker developers <maintainers@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "typewriter on a terminal and a line printer")
# The extended description, after the summary; an empty line must be a lone dot.
set(CPACK_PACKAGE_DESCRIPTION
    "Clacker turns a terminal, a keyboard, a line printer and a speaker into a
typewriter. After an animated title and two tones it reads one line at a time
with simple editing keys and sends it to the printer byte by byte the moment
Enter is pressed, on a PC-style 80x25 text screen in any terminal or on the
Linux console.
.
Printers may be USB, parallel or serial devices or network printers on raw
TCP (socket://HOST[:PORT]). Without one, the virtual printer clacker-paper
collects the lines in a file.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# clacker-paper draws its PDF with this font; without it the paper file is still written.
# The sound card's library is loaded only when a card is tried, so it is not found among the
# linked ones; without it the tones fall silent on machines without a PC speaker.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, libasound2")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
