# The two "ZIPRES" packages our executables carry: the skin (the staged skin folder, see
# skin/README.md) and the fonts. Executables that carry them add ${TARVIK_PACKAGE_RESOURCES} (or a
# part of it) to tarvik_stamp_resources and depend on the target tarvik_packages.

find_program(TARVIK_7ZZ 7zz REQUIRED)
find_file(TARVIK_ROBOTO_FONT Roboto-Regular.ttf REQUIRED NO_DEFAULT_PATH
  PATHS /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF /usr/share/fonts/truetype/roboto)
find_file(TARVIK_NOTO_SANS_FONT NotoSans-Regular.ttf REQUIRED NO_DEFAULT_PATH
  PATHS /usr/share/fonts/truetype/noto)

set(TARVIK_SKIN_PACKAGE ${PROJECT_BINARY_DIR}/packages/skin.7z)
set(TARVIK_FONT_PACKAGE ${PROJECT_BINARY_DIR}/packages/fonts.7z)
set(pack_script ${PROJECT_SOURCE_DIR}/cmake/pack_7z.cmake)

# skin/CMakeLists.txt stages the layouts, the table and the drawn images into this folder and
# touches the stamp after every change; the skin folder's own build files stay out.
set(skin_stage ${PROJECT_BINARY_DIR}/skin/files)
set(skin_stamp ${PROJECT_BINARY_DIR}/skin.stamp)
set(TARVIK_SKIN_RESOURCE RESOURCE ZIPRES 129 ${TARVIK_SKIN_PACKAGE})
set(TARVIK_PACKAGE_RESOURCES ${TARVIK_SKIN_RESOURCE} RESOURCE ZIPRES 130 ${TARVIK_FONT_PACKAGE})

add_custom_command(OUTPUT ${TARVIK_SKIN_PACKAGE}
  COMMAND ${CMAKE_COMMAND} -DSEVENZIP=${TARVIK_7ZZ} -DARCHIVE=${TARVIK_SKIN_PACKAGE}
    -DSOURCE=${skin_stage} -P ${pack_script}
  DEPENDS ${skin_stamp} ${pack_script}
  COMMENT "Packing the skin"
  VERBATIM)

# The fonts travel under the names the installer registers them by.
set(font_stage ${PROJECT_BINARY_DIR}/packages/fonts)
add_custom_command(OUTPUT ${TARVIK_FONT_PACKAGE}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${font_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${font_stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${TARVIK_ROBOTO_FONT} ${font_stage}/Roboto-Regular.otf
  COMMAND ${CMAKE_COMMAND} -E copy ${TARVIK_NOTO_SANS_FONT} ${font_stage}/NotoSans-Regular.otf
  COMMAND ${CMAKE_COMMAND} -DSEVENZIP=${TARVIK_7ZZ} -DARCHIVE=${TARVIK_FONT_PACKAGE}
    -DSOURCE=${font_stage} -P ${pack_script}
  DEPENDS ${TARVIK_ROBOTO_FONT} ${TARVIK_NOTO_SANS_FONT} ${pack_script}
  COMMENT "Packing the fonts"
  VERBATIM)

add_custom_target(tarvik_packages DEPENDS ${TARVIK_SKIN_PACKAGE} ${TARVIK_FONT_PACKAGE})
add_dependencies(tarvik_packages tarvik-skin)
