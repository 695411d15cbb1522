# The web UI, Brotli-compressed into the executable at build time.
#
# When ui/package.json exists the page is built with npm (npm ci first when
# node_modules is missing or older than the lock file) whenever ui/dist is
# missing or older than the page's sources. Without ui/ a stand-in start page
# is embedded so that the program still builds and starts.

find_package(PkgConfig REQUIRED)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
find_program(QUORVEL_BROTLI_TOOL brotli REQUIRED)

set(quorvel_ui_dir "${PROJECT_SOURCE_DIR}/ui")
set(quorvel_assets_cc "${CMAKE_BINARY_DIR}/generated/embedded_web_ui.cc")
set(quorvel_asset_inputs "")

find_program(QUORVEL_NPM npm)
if(EXISTS "${quorvel_ui_dir}/package.json" AND NOT QUORVEL_NPM AND NOT EXISTS "${quorvel_ui_dir}/dist/index.html")
  message(FATAL_ERROR "ui/dist is missing and npm is not installed to build it (scripts/install-deps.sh)")
endif()

if(EXISTS "${quorvel_ui_dir}/package.json" AND NOT QUORVEL_NPM)
  # A machine without node embeds the page built elsewhere.
  message(STATUS "npm not found: embedding ui/dist as it is")
  set(quorvel_web_dist "${quorvel_ui_dir}/dist")
  file(GLOB_RECURSE quorvel_dist_files CONFIGURE_DEPENDS "${quorvel_web_dist}/*")
  list(APPEND quorvel_asset_inputs ${quorvel_dist_files})
elseif(EXISTS "${quorvel_ui_dir}/package.json")
  set(quorvel_web_dist "${quorvel_ui_dir}/dist")
  file(GLOB_RECURSE quorvel_ui_sources CONFIGURE_DEPENDS
       "${quorvel_ui_dir}/src/*" "${quorvel_ui_dir}/public/*")
  set(quorvel_ui_inputs ${quorvel_ui_sources}
      "${quorvel_ui_dir}/index.html" "${quorvel_ui_dir}/package.json"
      "${quorvel_ui_dir}/package-lock.json" "${quorvel_ui_dir}/vite.config.js")
  list(FILTER quorvel_ui_inputs EXCLUDE REGEX "/node_modules/")
  set(quorvel_ui_existing_inputs "")
  foreach(input IN LISTS quorvel_ui_inputs)
    if(EXISTS "${input}")
      list(APPEND quorvel_ui_existing_inputs "${input}")
    endif()
  endforeach()
  set(quorvel_ui_input_list "${CMAKE_BINARY_DIR}/generated/ui_inputs.txt")
  file(WRITE "${quorvel_ui_input_list}" "${quorvel_ui_existing_inputs}")
  add_custom_command(
    OUTPUT "${quorvel_web_dist}/index.html"
    COMMAND "${CMAKE_COMMAND}" -DUI_DIR=${quorvel_ui_dir} -DNPM=${QUORVEL_NPM}
            -DINPUT_LIST=${quorvel_ui_input_list} -P "${PROJECT_SOURCE_DIR}/cmake/build_ui.cmake"
    DEPENDS ${quorvel_ui_existing_inputs} "${PROJECT_SOURCE_DIR}/cmake/build_ui.cmake"
    COMMENT "Building the web UI (npm run build)"
    VERBATIM)
  list(APPEND quorvel_asset_inputs "${quorvel_web_dist}/index.html")
else()
  set(quorvel_web_dist "${PROJECT_SOURCE_DIR}/cmake/web-standin")
  list(APPEND quorvel_asset_inputs "${quorvel_web_dist}/index.html")
endif()

# The window icon comes from the page's artwork; the window goes without one
# until it exists. The glob notices it arriving.
file(GLOB quorvel_window_icon CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/resources/icons/icon-32.png")
list(APPEND quorvel_asset_inputs ${quorvel_window_icon})

add_custom_command(
  OUTPUT "${quorvel_assets_cc}"
  COMMAND "${CMAKE_COMMAND}" -DDIST_DIR=${quorvel_web_dist} -DICON=${quorvel_window_icon}
          -DBROTLI=${QUORVEL_BROTLI_TOOL} -DOUT=${quorvel_assets_cc} -P "${PROJECT_SOURCE_DIR}/cmake/embed_assets.cmake"
  DEPENDS ${quorvel_asset_inputs} "${PROJECT_SOURCE_DIR}/cmake/embed_assets.cmake"
  COMMENT "Embedding the web UI (Brotli)"
  VERBATIM)

add_library(quorvel_web_ui STATIC "${PROJECT_SOURCE_DIR}/src/app/asset_server.cc" "${quorvel_assets_cc}")
target_link_libraries(quorvel_web_ui PUBLIC quorvel_core PRIVATE PkgConfig::BROTLIDEC)
