# tgahex_add_hex_files(TARGET target IMAGES image... [OUTPUT_DIRECTORY dir] [PREVIEW])
#
# Converts each TGA image to NAME.hex in OUTPUT_DIRECTORY, NAME being the
# image's file name without its extension; with PREVIEW, NAME-preview.png
# beside it shows the picture as the memory will hold it. Relative images are
# found from the current source directory, a relative OUTPUT_DIRECTORY from
# the current binary directory (also the default).
#
# Each image is one build step of its own, so that the build tool runs them
# in parallel, converts again only an image (or a tgahex) that changed, and
# stops at a refused image with tgahex's own lines. TARGET is made (a custom
# target built by default) unless the project already has it; then the hex
# files become its sources and are made before it is built.
#
# Used both from the installed package and when tgahex is added to a project
# with add_subdirectory or FetchContent.
include_guard(GLOBAL)

function(tgahex_add_hex_files)
  cmake_parse_arguments(PARSE_ARGV 0 arg "PREVIEW" "TARGET;OUTPUT_DIRECTORY" "IMAGES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tgahex_add_hex_files: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_TARGET)
    message(FATAL_ERROR "tgahex_add_hex_files: TARGET is missing")
  endif()
  if(NOT arg_IMAGES)
    message(FATAL_ERROR "tgahex_add_hex_files: IMAGES is missing or empty")
  endif()
  foreach(program tgahex hexpreview)
    if(NOT TARGET tgahex::${program})
      message(FATAL_ERROR "tgahex_add_hex_files: tgahex::${program} is not known here: "
        "call find_package(tgahex) or add tgahex to the project first")
    endif()
  endforeach()

  set(output_directory "${CMAKE_CURRENT_BINARY_DIR}")
  if(arg_OUTPUT_DIRECTORY)
    cmake_path(ABSOLUTE_PATH arg_OUTPUT_DIRECTORY BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
      NORMALIZE OUTPUT_VARIABLE output_directory)
  endif()
  file(MAKE_DIRECTORY "${output_directory}")

  set(outputs "")
  foreach(image IN LISTS arg_IMAGES)
    cmake_path(ABSOLUTE_PATH image BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE
      OUTPUT_VARIABLE image_path)
    cmake_path(GET image_path STEM LAST_ONLY name)
    set(hex "${output_directory}/${name}.hex")
    if(hex IN_LIST outputs)
      message(FATAL_ERROR "tgahex_add_hex_files: two images would both be converted to ${hex}")
    endif()
    cmake_path(RELATIVE_PATH hex BASE_DIRECTORY "${CMAKE_BINARY_DIR}" OUTPUT_VARIABLE shown_hex)

    set(command COMMAND tgahex::tgahex "${image_path}" "${hex}")
    set(step_outputs "${hex}")
    set(depends "${image_path}" tgahex::tgahex)
    if(arg_PREVIEW)
      # The preview takes its width from tgahex's own line about the image.
      set(preview "${output_directory}/${name}-preview.png")
      set(command COMMAND "${CMAKE_COMMAND}" "-DTGAHEX=$<TARGET_FILE:tgahex::tgahex>"
        "-DHEXPREVIEW=$<TARGET_FILE:tgahex::hexpreview>" "-DIMAGE=${image_path}"
        "-DHEX=${hex}" "-DPREVIEW=${preview}" -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tgahexPreview.cmake")
      list(APPEND step_outputs "${preview}")
      list(APPEND depends tgahex::hexpreview "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tgahexPreview.cmake")
    endif()
    add_custom_command(OUTPUT ${step_outputs} ${command}
      DEPENDS ${depends}
      COMMENT "Converting ${image} to ${shown_hex}"
      VERBATIM)
    list(APPEND outputs ${step_outputs})
  endforeach()

  if(TARGET ${arg_TARGET})
    target_sources(${arg_TARGET} PRIVATE ${outputs})
  else()
    add_custom_target(${arg_TARGET} ALL DEPENDS ${outputs})
  endif()
endfunction()
