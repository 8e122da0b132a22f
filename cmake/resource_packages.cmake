# The two "ZIPRES" packages our executables carry: the skin (everything under skin/) and the
# fonts. Executables that carry them add ${TARVIK_PACKAGE_RESOURCES} (or a part of it) to
# tarvik_stamp_resources and depend on the target tarvik_packages.

find_program(TARVIK_7ZZ 7zz REQUIRED)
find_file(TARVIK_ROBOTO_FONT Roboto-Regular.ttf REQUIRED NO_DEFAULT_PATH
  PATHS /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF /usr/share/fonts/truetype/roboto)
find_file(TARVIK_NOTO_SANS_FONT NotoSans-Regular.ttf REQUIRED NO_DEFAULT_PATH
  PATHS /usr/share/fonts/truetype/noto)

set(TARVIK_SKIN_PACKAGE ${PROJECT_BINARY_DIR}/packages/skin.7z)
set(TARVIK_FONT_PACKAGE ${PROJECT_BINARY_DIR}/packages/fonts.7z)
set(pack_script ${PROJECT_SOURCE_DIR}/cmake/pack_7z.cmake)

# A new or removed skin file changes the list; its digest in the command makes the build repack
# even when no remaining file is newer than the archive.
file(GLOB_RECURSE skin_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/skin/*)
string(MD5 skin_list_digest "${skin_files}")
if(skin_files)
  set(TARVIK_SKIN_RESOURCE RESOURCE ZIPRES 129 ${TARVIK_SKIN_PACKAGE})
  set(skin_package ${TARVIK_SKIN_PACKAGE})
endif()
set(TARVIK_PACKAGE_RESOURCES ${TARVIK_SKIN_RESOURCE} RESOURCE ZIPRES 130 ${TARVIK_FONT_PACKAGE})

add_custom_command(OUTPUT ${TARVIK_SKIN_PACKAGE}
  COMMAND ${CMAKE_COMMAND} -DSEVENZIP=${TARVIK_7ZZ} -DARCHIVE=${TARVIK_SKIN_PACKAGE}
    -DSOURCE=${PROJECT_SOURCE_DIR}/skin -DLIST=${skin_list_digest} -P ${pack_script}
  DEPENDS ${skin_files} ${pack_script}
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

add_custom_target(tarvik_packages DEPENDS ${skin_package} ${TARVIK_FONT_PACKAGE})
