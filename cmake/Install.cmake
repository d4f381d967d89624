# What `cmake --install` lays out under its prefix, and the Debian package CPack builds from it.
#
#   bin/gamecenter                             launcher: runs the client from the user's own application directory
#   lib/gamecenter/                            the application directory as installed (a template, read-only):
#       gamecenter, 7z, hpatchz, hdiffz,       the client and its helper programs (those that are built)
#       tarvopcbox_updater,
#       Translation_*.qm, icon.ico, icon.png,
#       config, channel_id.txt                 only when given with GC_CONFIG_FILE / GC_CHANNEL_FILE
#   share/applications/gamecenter.desktop      the menu entry
#   share/icons/hicolor/NxN/apps/gamecenter.png
#
# The client keeps its data beside itself, so the launcher gives every user an application directory of their
# own ($XDG_DATA_HOME/gamecenter) made from the template (packaging/gamecenter-launcher.sh.in says how).

set(GC_INSTALL_APPDIR "lib/gamecenter" CACHE STRING "Application directory, relative to the install prefix")
set(GC_CONFIG_FILE "" CACHE FILEPATH "Product configuration installed as 'config' into the application directory")
set(GC_CHANNEL_FILE "" CACHE FILEPATH "Channel file installed as 'channel_id.txt' into the application directory")
set(GC_DESKTOP_NAME "Tarvo Game Center" CACHE STRING "Name of the menu entry (the product's appName)")
set(GC_DESKTOP_NAME_ZH "游戏中心" CACHE STRING "Chinese name of the menu entry")

if(TARGET gamecenter)
    install(TARGETS gamecenter RUNTIME DESTINATION ${GC_INSTALL_APPDIR})
endif()
# The helper programs come with the tools/ folders that build them.
foreach(_gc_tool 7z hpatchz hdiffz tarvopcbox_updater)
    if(TARGET ${_gc_tool})
        install(TARGETS ${_gc_tool} RUNTIME DESTINATION ${GC_INSTALL_APPDIR})
    endif()
endforeach()

get_property(_gc_qm_files GLOBAL PROPERTY GC_QM_FILES)
get_property(_gc_icon_dir GLOBAL PROPERTY GC_ICON_DIR)
get_property(_gc_icon_sizes GLOBAL PROPERTY GC_ICON_SIZES)
install(FILES ${_gc_qm_files} ${_gc_icon_dir}/icon.ico ${_gc_icon_dir}/icon.png DESTINATION ${GC_INSTALL_APPDIR})
if(GC_CONFIG_FILE)
    install(FILES ${GC_CONFIG_FILE} DESTINATION ${GC_INSTALL_APPDIR} RENAME config)
endif()
if(GC_CHANNEL_FILE)
    install(FILES ${GC_CHANNEL_FILE} DESTINATION ${GC_INSTALL_APPDIR} RENAME channel_id.txt)
endif()

# The launcher finds the application directory relative to itself, so the layout works under any prefix.
file(RELATIVE_PATH GC_LAUNCHER_TO_APPDIR /prefix/bin /prefix/${GC_INSTALL_APPDIR})
configure_file(${CMAKE_SOURCE_DIR}/packaging/gamecenter-launcher.sh.in ${CMAKE_BINARY_DIR}/packaging/gamecenter @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/gamecenter DESTINATION bin)

configure_file(${CMAKE_SOURCE_DIR}/packaging/gamecenter.desktop.in ${CMAKE_BINARY_DIR}/packaging/gamecenter.desktop
    @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/gamecenter.desktop DESTINATION share/applications)
foreach(_gc_size IN LISTS _gc_icon_sizes)
    install(FILES ${_gc_icon_dir}/icon-${_gc_size}.png
        DESTINATION share/icons/hicolor/${_gc_size}x${_gc_size}/apps RENAME gamecenter.png)
endforeach()

# cpack -G DEB --config build/CPackConfig.cmake (scripts/package does it after a build).
set(CPACK_PACKAGE_NAME gamecenter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Game Center developers")
set(CPACK_PACKAGE_CONTACT "Game Center developers <gamecenter@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Game centre client: downloads, installs and starts a storefront's games")
set(CPACK_PACKAGE_DESCRIPTION "Shows a web storefront in a desktop window and does on this machine what a page \
cannot: downloads game packages with pause and resume, unpacks and patches them, starts games and keeps the list of \
games.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link (Qt 5, libarchive, libzstd, ...) as dpkg-shlibdeps reads them from the binaries;
# besides them what is loaded at run time only: the SQLite driver of the task store.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt5sql5-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, libqt5multimedia5-plugins, xdg-utils")
include(CPack)
