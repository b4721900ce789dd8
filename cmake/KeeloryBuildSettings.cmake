# keelory_generate_build_settings(OUTPUT file.h): the host's build-time
# settings, read from the single settings file config/desktop.env.
function(keelory_generate_build_settings)
  cmake_parse_arguments(ARG "" "OUTPUT" "" ${ARGN})
  set(settings_file "${PROJECT_SOURCE_DIR}/config/desktop.env")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${settings_file}")
  file(STRINGS "${settings_file}" settings_lines)
  foreach(setting IN ITEMS CLOUD_API_URL COGNITO_USER_POOL_ID COGNITO_USER_POOL_ENDPOINT
                           FONT_STYLESHEET_HOST FONT_FILE_HOST)
    set(KEELORY_${setting} "")
  endforeach()
  foreach(line IN LISTS settings_lines)
    if(line MATCHES "^([A-Z_]+)=(.*)$")
      string(STRIP "${CMAKE_MATCH_2}" value)
      set(KEELORY_${CMAKE_MATCH_1} "${value}")
    endif()
  endforeach()
  configure_file("${PROJECT_SOURCE_DIR}/src/lib/build_settings.h.in" "${ARG_OUTPUT}" @ONLY)
endfunction()

# The UI the host embeds: the web UI's build output once it has been built,
# else a small fixture page.
function(keelory_ui_dir out_var)
  if(EXISTS "${PROJECT_SOURCE_DIR}/product-web/dist/index.html")
    set(${out_var} "${PROJECT_SOURCE_DIR}/product-web/dist" PARENT_SCOPE)
  else()
    set(${out_var} "${PROJECT_SOURCE_DIR}/src/lib/tests/fixture-ui" PARENT_SCOPE)
  endif()
endfunction()
