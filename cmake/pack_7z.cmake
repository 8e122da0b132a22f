# cmake -DSEVENZIP=7zz -DARCHIVE=out.7z -DSOURCE=folder -P pack_7z.cmake: packs everything in
# SOURCE into a new solid LZMA2 archive, names relative to SOURCE with forward slashes.
file(GLOB entries RELATIVE ${SOURCE} ${SOURCE}/*)
if(NOT entries)
  message(FATAL_ERROR "pack_7z: ${SOURCE} is empty")
endif()
list(SORT entries)
file(REMOVE ${ARCHIVE})
execute_process(
  COMMAND ${SEVENZIP} a -t7z -m0=lzma2 -mx=9 -ms=on -mtm=off -bso0 -bsp0 -- ${ARCHIVE} ${entries}
  WORKING_DIRECTORY ${SOURCE}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${ARCHIVE})
  message(FATAL_ERROR "pack_7z: 7zz failed (${result}) for ${SOURCE}")
endif()
