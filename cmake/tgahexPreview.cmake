# The build step of tgahex_add_hex_files for an image with PREVIEW: converts
# IMAGE to HEX with TGAHEX, then writes PREVIEW from HEX with HEXPREVIEW at
# the width that tgahex's "tga WIDTH HEIGHT DEPTH" line gives. A picture
# without pixels (16 x 0) has an empty hex file and an empty PREVIEW: a PNG
# cannot have no rows.
#   cmake -DTGAHEX=... -DHEXPREVIEW=... -DIMAGE=image.tga -DHEX=image.hex -DPREVIEW=image-preview.png -P tgahexPreview.cmake

execute_process(COMMAND "${TGAHEX}" "${IMAGE}" "${HEX}" OUTPUT_VARIABLE lines RESULT_VARIABLE status)
# tgahex's own lines, as a build without PREVIEW shows them.
message("${lines}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tgahex could not convert ${IMAGE}")
endif()
string(REGEX MATCH "tga (-?[0-9]+) " line "${lines}")
set(width "${CMAKE_MATCH_1}")

file(SIZE "${HEX}" hex_size)
if(hex_size EQUAL 0)
  file(WRITE "${PREVIEW}" "")
  message("${IMAGE} has no pixels: its preview ${PREVIEW} is empty")
  return()
endif()

execute_process(COMMAND "${HEXPREVIEW}" "${HEX}" "${width}" "${PREVIEW}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "hexpreview could not write ${PREVIEW}")
endif()
