# Installing Torvane as a desktop program (cmake --install BUILD --prefix P) and its Debian
# package (cd BUILD && cpack -G DEB). The program and its language files are installed by
# src/; everything else the desktop and the browsers need is installed here.

set(TORVANE_RELEASE_DATE 2026-12-31)
set(TORVANE_CHANGELOG_DATE "Thu, 31 Dec 2026 12:00:00 +0000")
set(TORVANE_DEVELOPER "Torvane Developers")
set(TORVANE_MAINTAINER "Torvane Developers <developers@torvane.org>")
set(TORVANE_HOMEPAGE "https://www.torvane.org/")
set(TORVANE_LICENSE "GPL-3.0-or-later")
# The screenshot the software centres show; packaging/screenshots/main.png, published there.
set(TORVANE_SCREENSHOT_URL "${TORVANE_HOMEPAGE}screenshots/main.png")

set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)

# The version the program says and the one the package and the metadata carry are one.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/app/AppState.h version_line REGEX "VersionText = ")
if(NOT version_line MATCHES "\"([^\"]+)\"" OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The project's version ${PROJECT_VERSION} is not the program's VersionText (${version_line})")
endif()

# The add-on's ids, as the host knows them.
file(READ ${PROJECT_SOURCE_DIR}/src/host/BrowserIds.h browser_ids)
foreach(id HostName ChromiumExtensionId GeckoId)
  if(NOT browser_ids MATCHES "${id} = \"([^\"]+)\"")
    message(FATAL_ERROR "src/host/BrowserIds.h names no ${id}")
  endif()
  set(torvane_${id} ${CMAKE_MATCH_1})
endforeach()

# The launcher, the icon (the same drawing as the tray's and the windows'), the metadata.
install(FILES ${packaging_dir}/org.torvane.Torvane.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/src/gui/resources/torvane.svg
        DESTINATION share/icons/hicolor/scalable/apps RENAME org.torvane.Torvane.svg)
configure_file(${packaging_dir}/org.torvane.Torvane.metainfo.xml.in
               ${packaging_out}/org.torvane.Torvane.metainfo.xml @ONLY)
install(FILES ${packaging_out}/org.torvane.Torvane.metainfo.xml DESTINATION share/metainfo)

# The browser add-on, and its host with the browsers' files naming it. Debian's browsers load
# it for every profile through links in their system folders (made by the install script
# below): Firefox ESR takes unsigned add-ons from its system scope, an entry named by the
# add-on's id; Debian's chromium launcher loads every entry of its extensions folder (a
# short name would break its command line, which joins the names with ", ").
install(DIRECTORY ${PROJECT_SOURCE_DIR}/browser/extension DESTINATION share/torvane/browser)
set(torvane_firefox_app_id "{ec8030f7-c20a-464f-9b0e-13a3a9e97384}")
install(TARGETS torvane-link-host RUNTIME DESTINATION bin)
configure_file(${packaging_dir}/install-host-manifests.cmake.in
               ${packaging_out}/install-host-manifests.cmake @ONLY)
install(SCRIPT ${packaging_out}/install-host-manifests.cmake)

# Manual pages and the changelog, compressed as Debian wants them (gzip -9n: no name, no time).
find_program(TORVANE_GZIP gzip REQUIRED)
set(compressed)
foreach(file torvane.1 torvane-link-host.1 changelog)
  configure_file(${packaging_dir}/${file} ${packaging_out}/${file} @ONLY)
  add_custom_command(OUTPUT ${packaging_out}/${file}.gz
    COMMAND ${TORVANE_GZIP} -9nkf ${file}
    DEPENDS ${packaging_out}/${file}
    WORKING_DIRECTORY ${packaging_out} VERBATIM)
  list(APPEND compressed ${packaging_out}/${file}.gz)
endforeach()
add_custom_target(torvane_packaging_files ALL DEPENDS ${compressed})
install(FILES ${packaging_out}/torvane.1.gz ${packaging_out}/torvane-link-host.1.gz
        DESTINATION share/man/man1)
configure_file(${packaging_dir}/copyright ${packaging_out}/copyright @ONLY)
install(FILES ${packaging_out}/copyright ${packaging_out}/changelog.gz DESTINATION share/doc/torvane)
install(FILES ${packaging_dir}/lintian-overrides DESTINATION share/lintian/overrides RENAME torvane)

# The Debian package: staged with prefix /usr, dependencies from the binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME torvane)
set(CPACK_PACKAGE_VENDOR ${TORVANE_DEVELOPER})
set(CPACK_PACKAGE_CONTACT ${TORVANE_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "password manager with a browser link, in the notification area")
# Lines of the long text as dpkg shows them: under 80 characters, an empty line between paragraphs.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Torvane keeps the logins of the web sites you use, each user's list"
  "enciphered with that user's master password. Its browser add-on for"
  "Chromium and Firefox asks Torvane for the fields of the page it shows and"
  "fills them in, and Torvane offers to keep the logins you submit."
  ""
  "The package holds the program with its menu entry, the add-on, installed"
  "for every profile of Debian's Chromium and Firefox ESR (Chrome loads it from"
  "/usr/share/torvane/browser/extension), and the add-on's native-messaging"
  "host, registered for Chromium, Chrome and Firefox.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${packaging_dir}/package-permissions.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TORVANE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TORVANE_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so no binary names them: the window system's and the SVG icon's plug-ins,
# libsecret, which the keyring library opens to reach the Secret Service, and the public suffix
# list that libpsl reads.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, libsecret-1-0, publicsuffix")
# The files in /etc are the administrator's to change; dpkg keeps such changes.
set(conffiles "/etc/chromium/native-messaging-hosts/${torvane_HostName}.json
/etc/opt/chrome/native-messaging-hosts/${torvane_HostName}.json
/etc/firefox-esr/torvane.js
")
file(CONFIGURE OUTPUT ${packaging_out}/conffiles CONTENT "${conffiles}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging_out}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
