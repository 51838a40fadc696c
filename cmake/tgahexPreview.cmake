# The build step after tgahex_add_hex_files' conversion when PREVIEW is
# given: writes PREVIEW from HEX with HEXPREVIEW, at IMAGE's width.
#   cmake -DHEXPREVIEW=... -DIMAGE=image.tga -DHEX=image.hex -DPREVIEW=image-preview.png -P tgahexPreview.cmake

# tgahex has just accepted IMAGE, so its width field is valid: the 16-bit
# little-endian word at byte 12 of the TGA header.
file(READ "${IMAGE}" width_bytes OFFSET 12 LIMIT 2 HEX)
string(SUBSTRING "${width_bytes}" 0 2 low)
string(SUBSTRING "${width_bytes}" 2 2 high)
math(EXPR width "0x${high}${low}")

file(SIZE "${HEX}" hex_size)
if(hex_size EQUAL 0)
  message(FATAL_ERROR "${IMAGE} has no pixels, so there is no preview of it")
endif()

execute_process(COMMAND "${HEXPREVIEW}" "${HEX}" "${width}" "${PREVIEW}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "hexpreview could not write ${PREVIEW}")
endif()
