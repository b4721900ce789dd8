# Installed layout, for `cmake --install` and the Debian package:
#   lib/keelory-ai-desktop/                the host, its window icon, and
#     keelory-api/                         the server and its extraction worker
#                                          (the host finds the server beside itself)
#   bin/keelory-ai-desktop                 a link to the host
#   share/applications, share/icons/hicolor, share/metainfo, share/man/man1
#   share/doc/keelory-ai-desktop           copyright and changelog
# Included after every program's target exists.
include(GNUInstallDirs)

# A private folder of the application, not a library folder: no multiarch
# triplet even when the prefix is /usr on Debian.
set(KEELORY_INSTALL_APPDIR "lib/keelory-ai-desktop")
set(KEELORY_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(KEELORY_APP_ID "com.keelory.desktop")
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS keelory-ai-desktop RUNTIME DESTINATION "${KEELORY_INSTALL_APPDIR}")
install(TARGETS keelory-api keelory-extract RUNTIME DESTINATION "${KEELORY_INSTALL_APPDIR}/keelory-api")
install(FILES "${PROJECT_SOURCE_DIR}/icons/128x128.png" DESTINATION "${KEELORY_INSTALL_APPDIR}/icons")

file(RELATIVE_PATH KEELORY_LINK_TARGET "/${CMAKE_INSTALL_BINDIR}" "/${KEELORY_INSTALL_APPDIR}/keelory-ai-desktop")
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"${KEELORY_LINK_TARGET}\"
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/keelory-ai-desktop\" SYMBOLIC)")

install(FILES "${PROJECT_SOURCE_DIR}/icons/128x128.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps" RENAME keelory-ai-desktop.png)
install(FILES "${PROJECT_SOURCE_DIR}/icons/128x128@2x.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps" RENAME keelory-ai-desktop.png)
install(FILES "${PROJECT_SOURCE_DIR}/icons/icon.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" RENAME keelory-ai-desktop.svg)
install(FILES "${PROJECT_SOURCE_DIR}/icons/${KEELORY_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${KEELORY_PACKAGING_DIR}/${KEELORY_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# The manual page and the changelog go in compressed as Debian does it: best
# compression, no name or time stamp in the gzip header.
find_program(KEELORY_GZIP gzip REQUIRED)
set(KEELORY_COMPRESSED_DIR "${CMAKE_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${KEELORY_COMPRESSED_DIR}")
foreach(name IN ITEMS keelory-ai-desktop.1 changelog)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KEELORY_PACKAGING_DIR}/${name}")
  execute_process(COMMAND "${KEELORY_GZIP}" -9n -c "${KEELORY_PACKAGING_DIR}/${name}"
                  OUTPUT_FILE "${KEELORY_COMPRESSED_DIR}/${name}.gz" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES "${KEELORY_COMPRESSED_DIR}/keelory-ai-desktop.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${KEELORY_PACKAGING_DIR}/copyright" "${KEELORY_COMPRESSED_DIR}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/keelory-ai-desktop")
