# The build step of tgahex_add_hex_files for an image with PREVIEW or
# FORMATS bin or h: converts IMAGE to HEX with TGAHEX, then writes each of
# PREVIEW, BIN and H that is given from HEX with HEXPREVIEW at the width that
# tgahex's "tga WIDTH HEIGHT DEPTH" line gives. A picture without pixels
# (16 x 0) has an empty hex file, an empty PREVIEW (a PNG cannot have no
# rows) and an empty BIN; it cannot have an H (a C array cannot be empty).
#   cmake -DTGAHEX=... -DHEXPREVIEW=... -DIMAGE=image.tga -DHEX=image.hex [-DPREVIEW=image-preview.png]
#         [-DBIN=image.bin] [-DH=image.h] -P tgahexPreview.cmake

execute_process(COMMAND "${TGAHEX}" "${IMAGE}" "${HEX}" OUTPUT_VARIABLE lines RESULT_VARIABLE status)
# tgahex's own lines, as a build without PREVIEW shows them.
message("${lines}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tgahex could not convert ${IMAGE}")
endif()
string(REGEX MATCH "tga (-?[0-9]+) " line "${lines}")
set(width "${CMAKE_MATCH_1}")

file(SIZE "${HEX}" hex_size)
if(hex_size EQUAL 0 AND PREVIEW)
  file(WRITE "${PREVIEW}" "")
  message("${IMAGE} has no pixels: its preview ${PREVIEW} is empty")
  set(PREVIEW "")
endif()

foreach(output IN ITEMS "${PREVIEW}" "${BIN}" "${H}")
  if(NOT output)
    continue()
  endif()
  if(output STREQUAL "${BIN}")
    # hexpreview writes a .bin only new or empty: it carries no mark to tell
    # the last build's from another. This one is the build's.
    file(REMOVE "${output}")
  endif()
  execute_process(COMMAND "${HEXPREVIEW}" "${HEX}" "${width}" "${output}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "hexpreview could not write ${output}")
  endif()
endforeach()
