# tgahex_add_hex_files(TARGET target IMAGES image... [OUTPUT_DIRECTORY dir [KEEP_SUBFOLDERS]]
#                      [FORMATS hex|bin|h...] [PREVIEW]
#                      [PREPARE SIZE WxH [FIT kind] [ENLARGE] [SCALING kind] [BACKGROUND colour]
#                               [DITHER kind] [ROTATE degrees] [FLIP h|v] [CROP WxH+X+Y]
#                               [INVERT] [BRIGHTNESS n] [CONTRAST n] [FRAME n]]
#                      [OUTPUT_VARIABLE var])
#
# Converts each TGA image to NAME.hex in OUTPUT_DIRECTORY, NAME being the
# image's file name without its extension; with PREVIEW, NAME-preview.png
# beside it shows the picture as the memory will hold it. With PREPARE, the
# images are any pictures that tgaprepare reads (PNG, JPEG, GIF, WebP, BMP,
# ICO, TGA, SVG where it reads them): each is first made into NAME.tga beside
# the hex file by tgaprepare for a display of SIZE, each setting being its
# option of the same name and words (FIT cover is --fit cover, CROP
# 100x80+10+0 --crop 100x80+10+0, ENLARGE --enlarge), so that the hex file is what tgaprepare --size WxH writes.
# Relative images are found from the current source directory, a relative
# OUTPUT_DIRECTORY from the current binary directory (also the default);
# OUTPUT_DIRECTORY may hold generator expressions such as $<CONFIG>. With
# KEEP_SUBFOLDERS, each image's files go into its folder relative to the
# current source directory under OUTPUT_DIRECTORY (art/a/logo.png into
# OUTPUT_DIRECTORY/art/a/), so that pictures of one name in two folders
# can be in one call.
# FORMATS says what is made of each image beside its hex file (which is
# always made, the others being made from it): bin, NAME.bin, the memory as
# it is, and h, NAME.h, a C header with the bytes as an array (both written
# by hexpreview at the image's width; hexpreview(1) tells their form). With
# h, a TARGET that compiles (an executable or a library) gets the output
# folder on its include path, so that its sources #include "NAME.h".
# OUTPUT_VARIABLE names a variable that receives the paths of the files of
# FORMATS, image by image (the hex files alone by default).
#
# Each image is one build step of its own (two with PREPARE), so that the
# build tool runs them in parallel, converts again only an image (or a
# tgahex) that changed, and stops at a refused image with the programs' own
# lines.
# TARGET is made (a custom target built by default) unless the project
# already has it, in any folder; then the hex files are made before it is
# built. Whatever would go wrong quietly at build time is refused here.
#
# Used both from the installed package and when tgahex is added to a project
# with add_subdirectory or FetchContent.
include_guard(GLOBAL)

# The message's pieces are joined as they stand: each one is read from its
# own ARGVn, as ${ARGN} would break a piece at its semicolons and lose them
# (and the words either side of them would run together).
function(_tgahex_refuse)
  set(text "")
  math(EXPR last "${ARGC} - 1")
  foreach(n RANGE ${last})
    string(APPEND text "${ARGV${n}}")
  endforeach()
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
      "OUTPUT_DIRECTORY, or another file name (or, for one call, write KEEP_SUBFOLDERS)")
  endif()
  set_property(GLOBAL PROPERTY "tgahex_output:${key}" "${image}")
endfunction()

# Refuses value unless it is one of the words that tgaprepare takes for
# keyword (tgahexWords.cmake, read out of its own tables).
function(_tgahex_check_word keyword value)
  get_property(words GLOBAL PROPERTY tgahex_WORDS_${keyword})
  if(NOT words)
    _tgahex_refuse("the words of ${keyword} are not known here: tgahexWords.cmake was not read (reinstall tgahex)")
  endif()
  if(NOT value IN_LIST words)
    list(POP_BACK words last)
    string(JOIN ", " listed ${words})
    _tgahex_refuse("${keyword} ${value} is none of ${listed} and ${last}")
  endif()
endfunction()

# Refuses value unless it is a whole number from low to high.
function(_tgahex_check_number keyword value low high)
  set(pattern "^[-+]?[0-9]+$")
  if(low GREATER_EQUAL 0)
    # Counted from 0, as tgaprepare reads it: without a sign.
    set(pattern "^[0-9]+$")
  endif()
  if(NOT value MATCHES "${pattern}")
    _tgahex_refuse("${keyword} ${value} is not a whole number: give one from ${low} to ${high}")
  endif()
  # Without its leading zeros, which tgaprepare reads as decimal digits.
  string(REGEX MATCH "^([-+]?)0*([0-9]+)$" value "${value}")
  set(value "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  string(LENGTH "${value}" digits)
  if(digits GREATER 7 OR value LESS low OR value GREATER high)
    _tgahex_refuse("${keyword} ${value} is out of range: give a whole number from ${low} to ${high}")
  endif()
endfunction()

# Refuses CROP's value unless it is WIDTHxHEIGHT+LEFT+TOP as tgaprepare
# reads it: digits alone, the width and height from 1, the left and top from
# 0. Whether the part lies within the picture is known only once the picture
# is read, so tgaprepare says that at build time.
function(_tgahex_check_crop value)
  if(NOT value MATCHES "^([0-9]+)x([0-9]+)\\+([0-9]+)\\+([0-9]+)$")
    _tgahex_refuse("CROP ${value} is not a crop: write WIDTHxHEIGHT+LEFT+TOP in pixels of the picture once turned and "
      "flipped, from its top-left corner, as CROP 100x80+10+0")
  endif()
  # The largest number that tgaprepare takes: a picture's side is an int.
  set(most 2147483647)
  set(numbers "")
  set(past FALSE)
  foreach(number "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" "${CMAKE_MATCH_3}" "${CMAKE_MATCH_4}")
    # Without its leading zeros, as a number of the other settings.
    string(REGEX MATCH "^0*([0-9]+)$" number "${number}")
    set(number "${CMAKE_MATCH_1}")
    string(LENGTH "${number}" digits)
    list(APPEND numbers "${number}")
    if(digits GREATER 10 OR number GREATER most)
      set(past TRUE)
    endif()
  endforeach()
  list(GET numbers 0 width)
  list(GET numbers 1 height)
  if(past OR width STREQUAL "0" OR height STREQUAL "0")
    _tgahex_refuse("CROP ${value} is out of range: the width and height from 1, the left and top from 0, each at most "
      "${most}")
  endif()
endfunction()

# PREPARE's settings (the variables arg_KEYWORD of the caller), each checked
# as tgaprepare would check it, into out: tgaprepare's options for them.
# A setting that is not given is left to tgaprepare's default.
function(_tgahex_prepare_options out)
  if(NOT arg_SIZE)
    _tgahex_refuse("PREPARE needs SIZE WIDTHxHEIGHT, the display's size (SIZE 320x240)")
  endif()
  if(NOT arg_SIZE MATCHES "^([0-9]*)x([0-9]*)$" OR arg_SIZE STREQUAL "x")
    _tgahex_refuse("SIZE ${arg_SIZE} is not a size: write WIDTHxHEIGHT in pixels, as SIZE 320x240 (either side may be "
      "left empty to follow the picture's proportions)")
  endif()
  foreach(side "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
    if(side STREQUAL "")
      continue()
    endif()
    string(REGEX MATCH "^0*([0-9]+)$" side "${side}")
    set(side "${CMAKE_MATCH_1}")
    string(LENGTH "${side}" digits)
    if(side STREQUAL "0" OR digits GREATER 5 OR side GREATER 32767)
      _tgahex_refuse("SIZE ${arg_SIZE} is out of range: each side from 1 to 32767, as a TGA holds")
    endif()
  endforeach()
  set(options --size "${arg_SIZE}")
  foreach(keyword FIT SCALING DITHER ROTATE FLIP)
    if(DEFINED arg_${keyword})
      _tgahex_check_word(${keyword} "${arg_${keyword}}")
      string(TOLOWER "${keyword}" option)
      list(APPEND options --${option} "${arg_${keyword}}")
    endif()
  endforeach()
  if(DEFINED arg_CROP)
    _tgahex_check_crop("${arg_CROP}")
    list(APPEND options --crop "${arg_CROP}")
  endif()
  if(DEFINED arg_BACKGROUND)
    # #rrggbb, #rgb or a CSS name in any case, as tgaprepare reads colours.
    string(TOLOWER "${arg_BACKGROUND}" colour)
    if(NOT colour MATCHES "^#([0-9a-f][0-9a-f][0-9a-f]|[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])$")
      get_property(names GLOBAL PROPERTY tgahex_WORDS_BACKGROUND)
      if(NOT colour IN_LIST names)
        _tgahex_refuse("BACKGROUND ${arg_BACKGROUND} is not a colour: give #rrggbb, #rgb or a CSS colour name (navy, "
          "RebeccaPurple)")
      endif()
    endif()
    list(APPEND options --background "${arg_BACKGROUND}")
  endif()
  foreach(setting BRIGHTNESS:-100:100 CONTRAST:-100:100 FRAME:0:65535)
    string(REPLACE ":" ";" setting "${setting}")
    list(GET setting 0 keyword)
    if(DEFINED arg_${keyword})
      list(GET setting 1 low)
      list(GET setting 2 high)
      _tgahex_check_number(${keyword} "${arg_${keyword}}" ${low} ${high})
      string(TOLOWER "${keyword}" option)
      list(APPEND options --${option} "${arg_${keyword}}")
    endif()
  endforeach()
  foreach(keyword ENLARGE INVERT)
    if(arg_${keyword})
      string(TOLOWER "${keyword}" option)
      list(APPEND options --${option})
    endif()
  endforeach()
  set(${out} "${options}" PARENT_SCOPE)
endfunction()

# For KEEP_SUBFOLDERS: the folder of image (at image_path) as it lies under
# the current source directory, under output_directory, into out_folder;
# made now, or by the step (out_make, its COMMAND) when make_directory is
# (the output folder depends on the configuration).
function(_tgahex_kept_folder image image_path output_directory make_directory out_folder out_make)
  cmake_path(GET image_path PARENT_PATH parent)
  cmake_path(RELATIVE_PATH parent BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE subfolder)
  if(subfolder MATCHES "^\\.\\.(/|$)" OR IS_ABSOLUTE "${subfolder}")
    _tgahex_refuse("${image} is not under ${CMAKE_CURRENT_SOURCE_DIR}, whose folders KEEP_SUBFOLDERS keeps: "
      "give it in a call of its own, without KEEP_SUBFOLDERS")
  endif()
  set(folder "${output_directory}")
  if(NOT subfolder STREQUAL ".")
    set(folder "${output_directory}/${subfolder}")
  endif()
  set(make "")
  if(make_directory)
    set(make COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}")
  else()
    file(MAKE_DIRECTORY "${folder}")
  endif()
  set(${out_folder} "${folder}" PARENT_SCOPE)
  set(${out_make} "${make}" PARENT_SCOPE)
endfunction()

function(tgahex_add_hex_files)
  set(settings SIZE FIT SCALING BACKGROUND DITHER ROTATE FLIP CROP BRIGHTNESS CONTRAST FRAME)
  set(flags ENLARGE INVERT)
  cmake_parse_arguments(PARSE_ARGV 0 arg "PREVIEW;PREPARE;KEEP_SUBFOLDERS;${flags}" "TARGET;OUTPUT_DIRECTORY;OUTPUT_VARIABLE;${settings}"
    "IMAGES;FORMATS")
  if(arg_UNPARSED_ARGUMENTS)
    string(JOIN " " unknown ${arg_UNPARSED_ARGUMENTS})
    string(JOIN ", " keywords ${settings} ${flags})
    _tgahex_refuse("unknown arguments: ${unknown} (the keywords are TARGET, IMAGES, OUTPUT_DIRECTORY, KEEP_SUBFOLDERS, FORMATS, "
      "PREVIEW, OUTPUT_VARIABLE, and PREPARE with ${keywords})")
  endif()
  if(arg_KEYWORDS_MISSING_VALUES)
    string(JOIN ", " missing ${arg_KEYWORDS_MISSING_VALUES})
    _tgahex_refuse("${missing} given without a value")
  endif()
  if(NOT arg_TARGET)
    _tgahex_refuse("TARGET is missing")
  endif()
  if(NOT arg_IMAGES)
    _tgahex_refuse("IMAGES is missing or empty")
  endif()
  foreach(format IN LISTS arg_FORMATS)
    if(NOT format MATCHES "^(hex|bin|h)$")
      _tgahex_refuse("FORMATS ${format} is none of hex, bin and h")
    endif()
  endforeach()
  set(memory_formats "")
  foreach(format bin h)
    if(format IN_LIST arg_FORMATS)
      list(APPEND memory_formats ${format})
    endif()
  endforeach()
  set(programs tgahex hexpreview)
  if(arg_PREPARE)
    list(APPEND programs tgaprepare)
  endif()
  foreach(program IN LISTS programs)
    if(NOT TARGET tgahex::${program})
      _tgahex_refuse("tgahex::${program} is not known here: call find_package(tgahex) or add tgahex to the project first")
    endif()
  endforeach()
  if(TARGET ${arg_TARGET})
    get_target_property(imported ${arg_TARGET} IMPORTED)
    if(imported)
      _tgahex_refuse("TARGET ${arg_TARGET} is an imported target, which is never built here: name a target of this "
        "project, or a new name for a target that makes the hex files")
    endif()
  endif()
  foreach(image IN LISTS arg_IMAGES)
    string(GENEX_STRIP "${image}" plain)
    if(NOT plain STREQUAL image)
      _tgahex_refuse("IMAGES may not hold generator expressions (${image}): each image's name gives its hex "
        "file's name while CMake configures, so name the pictures themselves; a per-configuration folder goes "
        "in OUTPUT_DIRECTORY")
    endif()
  endforeach()

  # PREPARE's settings, checked now as tgaprepare checks them.
  if(arg_PREPARE)
    _tgahex_prepare_options(prepare_options)
  else()
    foreach(setting IN LISTS settings flags)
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
  set(picture_extensions .png .jpg .jpeg .gif .bmp .ico .svg .webp .tif .tiff)
  set(outputs "")
  set(made_files "")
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
    # A picture that another step of the build makes is there by then.
    get_source_file_property(generated "${image_path}" GENERATED)
    if(NOT EXISTS "${image_path}" AND NOT generated)
      _tgahex_refuse("${image} is not there (no ${image_path}), and nothing in the build makes it")
    endif()
    set(folder "${output_directory}")
    set(make_folder ${make_directory})
    if(arg_KEEP_SUBFOLDERS)
      _tgahex_kept_folder("${image}" "${image_path}" "${output_directory}" "${make_directory}" folder make_folder)
    endif()
    set(hex "${folder}/${name}.hex")
    cmake_path(RELATIVE_PATH hex BASE_DIRECTORY "${CMAKE_BINARY_DIR}" OUTPUT_VARIABLE shown_hex)

    # With PREPARE, the picture made into NAME.tga beside the hex file by
    # tgaprepare: written under another name first and renamed once it
    # succeeded, so that a failed run leaves no NAME.tga that the next build
    # takes for done.
    set(tga "${image_path}")
    set(shown_tga "${image}")
    if(arg_PREPARE)
      set(tga "${folder}/${name}.tga")
      if(tga STREQUAL image_path)
        _tgahex_refuse("${image} would be prepared into itself: give another OUTPUT_DIRECTORY")
      endif()
      cmake_path(RELATIVE_PATH tga BASE_DIRECTORY "${CMAKE_BINARY_DIR}" OUTPUT_VARIABLE shown_tga)
      _tgahex_claim("${tga}" "${image_path}")
      set(part "${folder}/${name}.part.tga")
      # What a run that was cut short left under the other name goes first,
      # and clean removes it: not a byproduct, which Ninja would take for
      # missing after every good run, and run the step again.
      add_custom_command(OUTPUT "${tga}" ${make_folder}
        COMMAND "${CMAKE_COMMAND}" -E rm -f "${part}"
        COMMAND tgahex::tgaprepare ${prepare_options} -- "${image_path}" "${part}"
        COMMAND "${CMAKE_COMMAND}" -E rename "${part}" "${tga}"
        DEPENDS "${image_path}" tgahex::tgaprepare
        COMMENT "Preparing ${image} as ${shown_tga}"
        VERBATIM)
      set_property(DIRECTORY APPEND PROPERTY ADDITIONAL_CLEAN_FILES "${part}")
      list(APPEND outputs "${tga}")
    endif()

    _tgahex_claim("${hex}" "${image_path}")
    set(command ${make_folder} COMMAND tgahex::tgahex "${tga}" "${hex}")
    set(step_outputs "${hex}")
    set(depends "${tga}" tgahex::tgahex)
    # The files that hexpreview writes from the hex file, each a -D of the
    # step's script.
    set(written_files "")
    set(definitions "")
    if(arg_PREVIEW)
      set(preview "${folder}/${name}-preview.png")
      list(APPEND written_files "${preview}")
      list(APPEND definitions "-DPREVIEW=${preview}")
    endif()
    set(memory_files "")
    foreach(format IN LISTS memory_formats)
      set(file "${folder}/${name}.${format}")
      list(APPEND memory_files "${file}")
      string(TOUPPER "${format}" variable)
      list(APPEND definitions "-D${variable}=${file}")
    endforeach()
    list(APPEND written_files ${memory_files})
    if(written_files)
      # hexpreview takes its width from tgahex's own line about the image.
      foreach(file IN LISTS written_files)
        _tgahex_claim("${file}" "${image_path}")
      endforeach()
      set(command ${make_folder} COMMAND "${CMAKE_COMMAND}" "-DTGAHEX=$<TARGET_FILE:tgahex::tgahex>"
        "-DHEXPREVIEW=$<TARGET_FILE:tgahex::hexpreview>" "-DIMAGE=${tga}"
        "-DHEX=${hex}" ${definitions} -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tgahexPreview.cmake")
      list(APPEND step_outputs ${written_files})
      list(APPEND depends tgahex::hexpreview "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tgahexPreview.cmake")
    endif()
    add_custom_command(OUTPUT ${step_outputs} ${command}
      DEPENDS ${depends}
      COMMENT "Converting ${shown_tga} to ${shown_hex}"
      VERBATIM)
    list(APPEND outputs ${step_outputs})
    list(APPEND made_files "${hex}" ${memory_files})
  endforeach()

  # A step's outputs are known only in the folder that adds it: a custom
  # target here makes them, and a TARGET of any folder depends on it.
  set(target "${arg_TARGET}")
  if(TARGET ${target})
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
      set(target "${aliased}")
    endif()
    set(maker "${target}_hex_files")
    set(number 1)
    while(TARGET ${maker})
      math(EXPR number "${number} + 1")
      set(maker "${target}_hex_files_${number}")
    endwhile()
    add_custom_target(${maker} DEPENDS ${outputs})
    add_dependencies(${target} ${maker})
    get_target_property(type ${target} TYPE)
    if("h" IN_LIST memory_formats AND NOT type STREQUAL "UTILITY")
      # Its sources include the headers by their names.
      set(scope PRIVATE)
      if(type STREQUAL "INTERFACE_LIBRARY")
        set(scope INTERFACE)
      endif()
      target_include_directories(${target} ${scope} "${output_directory}")
    endif()
  else()
    set(maker "${target}")
    add_custom_target(${maker} ALL DEPENDS ${outputs})
  endif()
  # The programs built for the build machine in a cross-compiling project.
  get_property(host_build GLOBAL PROPERTY tgahex_HOST_BUILD)
  if(host_build)
    add_dependencies(${maker} ${host_build})
  endif()
  get_property(host_prepare_build GLOBAL PROPERTY tgahex_HOST_PREPARE_BUILD)
  if(arg_PREPARE AND host_prepare_build)
    add_dependencies(${maker} ${host_prepare_build})
  endif()

  if(arg_OUTPUT_VARIABLE)
    set(${arg_OUTPUT_VARIABLE} "${made_files}" PARENT_SCOPE)
  endif()
endfunction()
