# keelory_pack_assets(OUTPUT file.cpp UI_DIR dir FUNCTION name): packs a UI
# build folder into a C++ source holding the Brotli-compressed asset table and
# the script digests, with the executable target keelory-asset-packer.
function(keelory_pack_assets)
  cmake_parse_arguments(ARG "" "OUTPUT;UI_DIR;FUNCTION" "" ${ARGN})
  file(GLOB_RECURSE ui_files CONFIGURE_DEPENDS "${ARG_UI_DIR}/*")
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND keelory-asset-packer "${ARG_UI_DIR}" "${ARG_OUTPUT}" "${ARG_FUNCTION}"
    DEPENDS keelory-asset-packer ${ui_files}
    COMMENT "Packing UI assets from ${ARG_UI_DIR}"
    VERBATIM)
endfunction()
