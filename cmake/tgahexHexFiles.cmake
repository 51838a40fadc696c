# tgahex_add_hex_files(TARGET target IMAGES image... [OUTPUT_DIRECTORY dir] [PREVIEW]
#                      [PREPARE SIZE WxH [FIT contain|cover|stretch|none] [BACKGROUND colour]
#                               [DITHER none|nearest|floyd-steinberg]]
#                      [OUTPUT_VARIABLE var])
#
# Converts each TGA image to NAME.hex in OUTPUT_DIRECTORY, NAME being the
# image's file name without its extension; with PREVIEW, NAME-preview.png
# beside it shows the picture as the memory will hold it. With PREPARE, the
# images are any pictures that ImageMagick reads (PNG, JPEG, GIF, BMP, SVG,
# WebP, TGA): each is first made into NAME.tga beside the hex file by the
# recipe of docs/making-the-tga.md for a display of SIZE. Relative images are
# found from the current source directory, a relative OUTPUT_DIRECTORY from
# the current binary directory (also the default); OUTPUT_DIRECTORY may hold
# generator expressions such as $<CONFIG>. OUTPUT_VARIABLE names a variable
# that receives the hex files' paths.
#
# Each image is one build step of its own (two with PREPARE), so that the
# build tool runs them in parallel, converts again only an image (or a
# tgahex) that changed, and stops at a refused image with tgahex's own lines.
# TARGET is made (a custom target built by default) unless the project
# already has it, in any folder; then the hex files are made before it is
# built. Whatever would go wrong quietly at build time is refused here.
#
# Used both from the installed package and when tgahex is added to a project
# with add_subdirectory or FetchContent.
include_guard(GLOBAL)

function(_tgahex_refuse)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "tgahex_add_hex_files: ${text}")
endfunction()

# Records that path is made from image, refusing a path that another image
# (of this call or an earlier one) is made into already.
function(_tgahex_claim path image)
  set(key "${path}")
  if(CMAKE_HOST_WIN32 OR CMAKE_HOST_APPLE)
    # File systems that ignore case there: Logo.hex and logo.hex are one file.
    string(TOLOWER "${key}" key)
  endif()
  get_property(earlier GLOBAL PROPERTY "tgahex_output:${key}")
  if(earlier)
    _tgahex_refuse("${image} and ${earlier} would both be made into ${path}: give one of them another "
      "OUTPUT_DIRECTORY, or another file name")
  endif()
  set_property(GLOBAL PROPERTY "tgahex_output:${key}" "${image}")
endfunction()

# The ImageMagick program that PREPARE runs: 7's magick, or 6's convert
# (left out on Windows, whose own convert.exe is another program).
function(_tgahex_find_imagemagick out)
  set(names magick)
  if(NOT CMAKE_HOST_WIN32)
    list(APPEND names convert)
  endif()
  find_program(TGAHEX_IMAGEMAGICK NAMES ${names}
    DOC "ImageMagick's magick (7) or convert (6), which tgahex_add_hex_files(... PREPARE ...) runs")
  if(NOT TGAHEX_IMAGEMAGICK)
    _tgahex_refuse("PREPARE needs ImageMagick, and neither its magick (ImageMagick 7) nor its convert "
      "(ImageMagick 6) was found: install it (the imagemagick package on Debian and Ubuntu, the installer of "
      "imagemagick.org on Windows), or name the program with -DTGAHEX_IMAGEMAGICK=/path/to/magick")
  endif()
  if(NOT _tgahex_imagemagick_checked STREQUAL TGAHEX_IMAGEMAGICK)
    execute_process(COMMAND "${TGAHEX_IMAGEMAGICK}" -version OUTPUT_VARIABLE version ERROR_QUIET RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT version MATCHES "ImageMagick")
      _tgahex_refuse("PREPARE needs ImageMagick, and ${TGAHEX_IMAGEMAGICK} is not ImageMagick's "
        "(GraphicsMagick's convert takes other options): install ImageMagick, or name its program with "
        "-DTGAHEX_IMAGEMAGICK=/path/to/magick")
    endif()
    set(_tgahex_imagemagick_checked "${TGAHEX_IMAGEMAGICK}" CACHE INTERNAL "")
  endif()
  set(${out} "${TGAHEX_IMAGEMAGICK}" PARENT_SCOPE)
endfunction()

# The ImageMagick options of the recipe of docs/making-the-tga.md for one
# picture, in its order: orientation, sRGB, transparency flattened, the fit,
# the padding to the display's size (and on the right to whole records), the
# dithering, 24-bit true colour top row first.
function(_tgahex_recipe out width height fit background dither palette)
  set(size "${width}x${height}")
  set(options -auto-orient -colorspace sRGB -background "${background}" -alpha remove -alpha off)
  if(fit STREQUAL "contain")
    # Shrunk to fit, never enlarged, as in the documented recipe.
    list(APPEND options -resize "${size}>")
  elseif(fit STREQUAL "cover")
    list(APPEND options -resize "${size}^")
  elseif(fit STREQUAL "stretch")
    list(APPEND options -resize "${size}!")
  endif()
  list(APPEND options -gravity center -extent "${size}")
  math(EXPR padded "(${width} + 15) / 16 * 16")
  if(NOT padded EQUAL width)
    list(APPEND options -gravity West -extent "${padded}x${height}")
  endif()
  if(dither STREQUAL "floyd-steinberg")
    list(APPEND options -dither FloydSteinberg -remap "${palette}")
  elseif(dither STREQUAL "nearest")
    list(APPEND options +dither -remap "${palette}")
  endif()
  list(APPEND options -type TrueColor -orient TopLeft)
  set(${out} "${options}" PARENT_SCOPE)
endfunction()

function(tgahex_add_hex_files)
  cmake_parse_arguments(PARSE_ARGV 0 arg "PREVIEW;PREPARE" "TARGET;OUTPUT_DIRECTORY;OUTPUT_VARIABLE;SIZE;FIT;BACKGROUND;DITHER"
    "IMAGES")
  if(arg_UNPARSED_ARGUMENTS)
    _tgahex_refuse("unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_TARGET)
    _tgahex_refuse("TARGET is missing")
  endif()
  if(NOT arg_IMAGES)
    _tgahex_refuse("IMAGES is missing or empty")
  endif()
  foreach(program tgahex hexpreview)
    if(NOT TARGET tgahex::${program})
      _tgahex_refuse("tgahex::${program} is not known here: call find_package(tgahex) or add tgahex to the project first")
    endif()
  endforeach()
  foreach(image IN LISTS arg_IMAGES)
    string(GENEX_STRIP "${image}" plain)
    if(NOT plain STREQUAL image)
      _tgahex_refuse("IMAGES may not hold generator expressions (${image}): each image's name gives its hex "
        "file's name while CMake configures, so name the pictures themselves; a per-configuration folder goes "
        "in OUTPUT_DIRECTORY")
    endif()
  endforeach()

  # PREPARE and its settings, checked as the recipe needs them.
  if(arg_PREPARE)
    if(NOT arg_SIZE)
      _tgahex_refuse("PREPARE needs SIZE WIDTHxHEIGHT, the display's size (SIZE 320x240)")
    endif()
    if(NOT arg_SIZE MATCHES "^([1-9][0-9]*)x([1-9][0-9]*)$")
      _tgahex_refuse("SIZE ${arg_SIZE} is not a size: write WIDTHxHEIGHT in pixels, as SIZE 320x240")
    endif()
    set(width "${CMAKE_MATCH_1}")
    set(height "${CMAKE_MATCH_2}")
    if(NOT arg_FIT)
      set(arg_FIT contain)
    endif()
    if(NOT arg_FIT MATCHES "^(contain|cover|stretch|none)$")
      _tgahex_refuse("FIT ${arg_FIT} is none of contain, cover, stretch and none")
    endif()
    if(NOT arg_BACKGROUND)
      set(arg_BACKGROUND white)
    endif()
    if(NOT arg_DITHER)
      set(arg_DITHER floyd-steinberg)
    endif()
    if(NOT arg_DITHER MATCHES "^(none|nearest|floyd-steinberg)$")
      _tgahex_refuse("DITHER ${arg_DITHER} is none of none, nearest and floyd-steinberg")
    endif()
    set(palette "")
    if(NOT arg_DITHER STREQUAL "none")
      get_property(palette GLOBAL PROPERTY tgahex_PALETTE)
      if(NOT palette OR NOT EXISTS "${palette}")
        _tgahex_refuse("DITHER ${arg_DITHER} needs tgahex's palette-323.png, which is not at '${palette}': "
          "reinstall tgahex, or give DITHER none")
      endif()
    endif()
    _tgahex_find_imagemagick(imagemagick)
    _tgahex_recipe(recipe "${width}" "${height}" "${arg_FIT}" "${arg_BACKGROUND}" "${arg_DITHER}" "${palette}")
  else()
    foreach(setting SIZE FIT BACKGROUND DITHER)
      if(arg_${setting})
        _tgahex_refuse("${setting} is a setting of PREPARE: write PREPARE SIZE WIDTHxHEIGHT before it")
      endif()
    endforeach()
  endif()

  # The output folder: made now, or, when it depends on the configuration,
  # by each step as it runs.
  set(output_directory "${CMAKE_CURRENT_BINARY_DIR}")
  if(arg_OUTPUT_DIRECTORY)
    set(output_directory "${arg_OUTPUT_DIRECTORY}")
  endif()
  string(GENEX_STRIP "${output_directory}" plain)
  set(make_directory "")
  if(plain STREQUAL output_directory)
    cmake_path(ABSOLUTE_PATH output_directory BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" NORMALIZE)
    file(MAKE_DIRECTORY "${output_directory}")
  else()
    # One that starts with a generator expression is taken as it evaluates
    # (relative to the current binary directory, as a step's output is).
    if(NOT output_directory MATCHES "^\\$<")
      cmake_path(ABSOLUTE_PATH output_directory BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    endif()
    set(make_directory COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_directory}")
  endif()

  # What a picture's name ends with when it is not a TGA: such an image
  # needs PREPARE.
  set(picture_extensions .png .jpg .jpeg .gif .bmp .svg .webp .tif .tiff)
  set(outputs "")
  set(hex_files "")
  foreach(image IN LISTS arg_IMAGES)
    cmake_path(ABSOLUTE_PATH image BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE
      OUTPUT_VARIABLE image_path)
    cmake_path(GET image_path STEM LAST_ONLY name)
    cmake_path(GET image_path EXTENSION LAST_ONLY extension)
    string(TOLOWER "${extension}" extension)
    if(NOT arg_PREPARE AND extension IN_LIST picture_extensions)
      _tgahex_refuse("${image} is not a TGA: write PREPARE SIZE WIDTHxHEIGHT (the display's size) to have it made "
        "into one first, or give the TGA")
    endif()
    set(hex "${output_directory}/${name}.hex")
    cmake_path(RELATIVE_PATH hex BASE_DIRECTORY "${CMAKE_BINARY_DIR}" OUTPUT_VARIABLE shown_hex)

    # With PREPARE, the picture made into NAME.tga beside the hex file: written
    # under another name first and renamed once ImageMagick succeeded, so
    # that a failed run leaves no NAME.tga that the next build takes for
    # done.
    set(tga "${image_path}")
    set(shown_tga "${image}")
    if(arg_PREPARE)
      set(tga "${output_directory}/${name}.tga")
      if(tga STREQUAL image_path)
        _tgahex_refuse("${image} would be prepared into itself: give another OUTPUT_DIRECTORY")
      endif()
      cmake_path(RELATIVE_PATH tga BASE_DIRECTORY "${CMAKE_BINARY_DIR}" OUTPUT_VARIABLE shown_tga)
      _tgahex_claim("${tga}" "${image_path}")
      add_custom_command(OUTPUT "${tga}" ${make_directory}
        COMMAND "${imagemagick}" "${image_path}[0]" ${recipe} "TGA:${tga}.part"
        COMMAND "${CMAKE_COMMAND}" -E rename "${tga}.part" "${tga}"
        DEPENDS "${image_path}" ${palette}
        COMMENT "Preparing ${image} as ${shown_tga}"
        VERBATIM)
      list(APPEND outputs "${tga}")
    endif()

    _tgahex_claim("${hex}" "${image_path}")
    set(command ${make_directory} COMMAND tgahex::tgahex "${tga}" "${hex}")
    set(step_outputs "${hex}")
    set(depends "${tga}" tgahex::tgahex)
    if(arg_PREVIEW)
      # The preview takes its width from tgahex's own line about the image.
      set(preview "${output_directory}/${name}-preview.png")
      _tgahex_claim("${preview}" "${image_path}")
      set(command ${make_directory} COMMAND "${CMAKE_COMMAND}" "-DTGAHEX=$<TARGET_FILE:tgahex::tgahex>"
        "-DHEXPREVIEW=$<TARGET_FILE:tgahex::hexpreview>" "-DIMAGE=${tga}"
        "-DHEX=${hex}" "-DPREVIEW=${preview}" -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tgahexPreview.cmake")
      list(APPEND step_outputs "${preview}")
      list(APPEND depends tgahex::hexpreview "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tgahexPreview.cmake")
    endif()
    add_custom_command(OUTPUT ${step_outputs} ${command}
      DEPENDS ${depends}
      COMMENT "Converting ${shown_tga} to ${shown_hex}"
      VERBATIM)
    list(APPEND outputs ${step_outputs})
    list(APPEND hex_files "${hex}")
  endforeach()

  # A step's outputs are known only in the folder that adds it: a custom
  # target here makes them, and a TARGET of any folder depends on it.
  set(target "${arg_TARGET}")
  if(TARGET ${target})
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
      set(target "${aliased}")
    endif()
    get_target_property(imported ${target} IMPORTED)
    if(imported)
      _tgahex_refuse("TARGET ${arg_TARGET} is an imported target, which is never built here: name a target of this "
        "project, or a new name for a target that makes the hex files")
    endif()
    set(maker "${target}_hex_files")
    set(number 1)
    while(TARGET ${maker})
      math(EXPR number "${number} + 1")
      set(maker "${target}_hex_files_${number}")
    endwhile()
    add_custom_target(${maker} DEPENDS ${outputs})
    add_dependencies(${target} ${maker})
  else()
    set(maker "${target}")
    add_custom_target(${maker} ALL DEPENDS ${outputs})
  endif()
  # The programs built for the build machine in a cross-compiling project.
  get_property(host_build GLOBAL PROPERTY tgahex_HOST_BUILD)
  if(host_build)
    add_dependencies(${maker} ${host_build})
  endif()

  if(arg_OUTPUT_VARIABLE)
    set(${arg_OUTPUT_VARIABLE} "${hex_files}" PARENT_SCOPE)
  endif()
endfunction()
