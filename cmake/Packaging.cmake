# Debian packages of both programs, made by CPack's DEB generator (scripts/package.sh):
# "cookhub" (the tray program, cookhubd and its systemd unit, the ticket templates) and
# "padlink" (with an example TXT folder). One install component per package, so one
# build and one cpack run make both. Only with BACKOFFICE_PACKAGE=ON: the other builds
# neither need help2man nor make the man pages. Nothing here changes how the programs
# are built.
if(NOT BACKOFFICE_PACKAGE)
  return()
endif()
if(NOT TARGET cookhub OR NOT TARGET cookhubd OR NOT TARGET padlink)
  message(FATAL_ERROR "BACKOFFICE_PACKAGE needs BACKOFFICE_GUI=ON (cookhub, cookhubd, padlink)")
endif()

find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)

set(BACKOFFICE_MAINTAINER "The restaurant back office developers <backoffice@example.org>"
  CACHE STRING "The packages' Maintainer field")
set(_pkg "${CMAKE_BINARY_DIR}/packaging")
set(_src "${CMAKE_SOURCE_DIR}/packaging")
file(MAKE_DIRECTORY "${_pkg}")

# --- What the packages carry besides the programs, made at build time ------------
configure_file("${_src}/changelog.in" "${_pkg}/changelog" @ONLY)
configure_file("${CMAKE_SOURCE_DIR}/docs/man/padlink.1.in" "${_pkg}/padlink.1" @ONLY)

# Debian wants its documentation compressed without a time stamp (gzip -n).
set(_extras)
function(_backoffice_gzip input output)
  add_custom_command(OUTPUT "${output}"
    COMMAND "${GZIP}" -9nc "${input}" > "${output}"
    DEPENDS "${input}" VERBATIM)
endfunction()
_backoffice_gzip("${_pkg}/changelog" "${_pkg}/changelog.Debian.gz")
_backoffice_gzip("${_pkg}/padlink.1" "${_pkg}/padlink.1.gz")
list(APPEND _extras "${_pkg}/changelog.Debian.gz" "${_pkg}/padlink.1.gz")

# The man pages of cookhub and cookhubd are their --help and --version.
foreach(_program cookhub cookhubd)
  if(_program STREQUAL "cookhub")
    set(_name "kitchen print service in the tray")
  else()
    set(_name "kitchen print service without a desktop")
  endif()
  add_custom_command(OUTPUT "${_pkg}/${_program}.1.gz"
    COMMAND "${HELP2MAN}" --no-info --section=1 "--name=${_name}"
            "--include=${CMAKE_SOURCE_DIR}/docs/man/${_program}.h2m"
            "--output=${_pkg}/${_program}.1" "$<TARGET_FILE:${_program}>"
    COMMAND "${GZIP}" -9nf "${_pkg}/${_program}.1"
    DEPENDS ${_program} "${CMAKE_SOURCE_DIR}/docs/man/${_program}.h2m" VERBATIM)
  list(APPEND _extras "${_pkg}/${_program}.1.gz")
endforeach()

# Padlink's example TXT folder from the POS seed data.
add_custom_command(OUTPUT "${_pkg}/padlink-txt.stamp"
  COMMAND "${_src}/padlink/example-txt.sh" "${_pkg}/padlink-TXT"
  COMMAND "${CMAKE_COMMAND}" -E touch "${_pkg}/padlink-txt.stamp"
  DEPENDS "${_src}/padlink/example-txt.sh" "${CMAKE_SOURCE_DIR}/tools/export-table-files.sh"
          "${CMAKE_SOURCE_DIR}/print_service/engine/sql/pos_seed.sql" VERBATIM)
list(APPEND _extras "${_pkg}/padlink-txt.stamp")
add_custom_target(package_extras DEPENDS ${_extras})

# --- Install rules, one component per package -------------------------------------
# The binaries go in /usr/bin; the unit where Debian 12 keeps the packages' units.
install(TARGETS cookhub cookhubd RUNTIME DESTINATION bin COMPONENT cookhub)
install(TARGETS padlink RUNTIME DESTINATION bin COMPONENT padlink)

# The programs find these through "<prefix>/share/cookhub" beside "<prefix>/bin"
# (platform/app_paths.h).
install(DIRECTORY "${CMAKE_SOURCE_DIR}/print_service/reports/" DESTINATION share/cookhub/Reports
  COMPONENT cookhub)
install(DIRECTORY "${_pkg}/padlink-TXT/" DESTINATION share/padlink/TXT COMPONENT padlink)

install(FILES "${_src}/cookhub/cookhubd.service" DESTINATION /lib/systemd/system
  COMPONENT cookhub)
foreach(_program cookhub padlink)
  install(FILES "${_src}/${_program}/${_program}.desktop" DESTINATION share/applications
    COMPONENT ${_program})
  install(FILES "${_src}/${_program}/${_program}.svg"
    DESTINATION share/icons/hicolor/scalable/apps COMPONENT ${_program})
  install(FILES "${_src}/copyright" "${_pkg}/changelog.Debian.gz"
    DESTINATION share/doc/${_program} COMPONENT ${_program})
endforeach()
install(FILES "${_pkg}/cookhub.1.gz" "${_pkg}/cookhubd.1.gz" DESTINATION share/man/man1
  COMPONENT cookhub)
install(FILES "${_pkg}/padlink.1.gz" DESTINATION share/man/man1 COMPONENT padlink)
install(FILES
  "${CMAKE_SOURCE_DIR}/docs/INSTALLING.md"
  "${CMAKE_SOURCE_DIR}/docs/SQL_SERVER.md"
  "${CMAKE_SOURCE_DIR}/docs/PRINTERS.md"
  "${CMAKE_SOURCE_DIR}/docs/REPORT_FORMAT.md"
  "${CMAKE_SOURCE_DIR}/docs/KITCHEN_DISPLAY.md"
  DESTINATION share/doc/cookhub COMPONENT cookhub)
install(FILES "${CMAKE_SOURCE_DIR}/docs/POS_SIMULATOR.md" DESTINATION share/doc/padlink
  COMPONENT padlink)

# --- CPack ------------------------------------------------------------------------
# scripts/package.sh builds the programs and package_extras first; cpack itself must
# not build the whole tree (tools, benchmarks) on the way.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME restaurant-backoffice)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${BACKOFFICE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL cookhub padlink)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SOURCE restaurant-backoffice)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_COOKHUB_PACKAGE_NAME cookhub)
# The summary, then the paragraphs, their lines at most 80 wide: CPack indents them.
set(CPACK_DEBIAN_COOKHUB_DESCRIPTION "kitchen print service for a restaurant's POS
Cookhub watches the POS database (SQL Server through FreeTDS, or an embedded
SQLite file) for ordered dishes that have not been printed, routes them to
the kitchen station printers, groups them into tickets and prints them on
CUPS queues or file printers. A kitchen display shows each station's tickets
in a browser.

The package holds the tray program cookhub, cookhubd for a PC without a
desktop with its systemd unit (not enabled), and the ticket templates.")
# The plugins Qt loads at run time are not seen by shlibdeps: the SQLite driver,
# and the desktop platform for the tray program. FreeTDS's ODBC driver and
# odbcinst, which registers it, are loaded or run by name too.
set(CPACK_DEBIAN_COOKHUB_PACKAGE_DEPENDS
  "tdsodbc, unixodbc, libqt6sql6-sqlite, qt6-qpa-plugins, adduser, fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_COOKHUB_PACKAGE_RECOMMENDS "cups")
set(CPACK_DEBIAN_COOKHUB_PACKAGE_CONTROL_EXTRA
  "${_src}/cookhub/postinst;${_src}/cookhub/prerm;${_src}/cookhub/postrm")

set(CPACK_DEBIAN_PADLINK_PACKAGE_NAME padlink)
set(CPACK_DEBIAN_PADLINK_DESCRIPTION "bridge between a POS front end and handheld ordering terminals
Padlink polls up to eight radio base stations of wireless handheld ordering
terminals over serial ports, downloads the menu tables to the handhelds and
turns their requests into lines of text for the POS front end, which starts
it.

The package holds the program and an example TXT folder with its settings
files and the menu tables of a demo restaurant.")
set(CPACK_DEBIAN_PADLINK_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PADLINK_PACKAGE_SECTION misc)

include(CPack)
