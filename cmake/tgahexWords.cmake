# The words that tgaprepare takes, read out of its own tables (the CSS
# colour names of src/io/css_colours.cpp, the kinds of src/prepare_options.cpp)
# into tgahexWords.cmake in the build folder, which tgahex_add_hex_files checks
# PREPARE's settings against while a project configures. The installed
# package carries that file beside tgahexHexFiles.cmake; a build from the
# source includes it from here. CMake configures again when a table changes.
set(tgahex_words_file "${PROJECT_BINARY_DIR}/tgahexWords.cmake")
set(tgahex_words_sources "${PROJECT_SOURCE_DIR}/src/io/css_colours.cpp" "${PROJECT_SOURCE_DIR}/src/prepare_options.cpp")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tgahex_words_sources})

# The quoted words of the table that follows "name[] = {" in text, up to
# its "};".
function(_tgahex_table_words text name out)
  if(NOT text MATCHES "${name}\\[\\] = {([^;]*)};")
    message(FATAL_ERROR "tgahex: no table ${name} found in tgaprepare's source")
  endif()
  string(REGEX MATCHALL "{\"[^\"]*\"" quoted "${CMAKE_MATCH_1}")
  set(words "")
  foreach(word IN LISTS quoted)
    string(REGEX REPLACE "^{\"(.*)\"$" "\\1" word "${word}")
    list(APPEND words "${word}")
  endforeach()
  set(${out} "${words}" PARENT_SCOPE)
endfunction()

file(READ "${PROJECT_SOURCE_DIR}/src/io/css_colours.cpp" tgahex_text)
_tgahex_table_words("${tgahex_text}" kNamedColours tgahex_colour_names)
set(tgahex_words_content "# Written by tgahex's build from tgaprepare's tables: the words of PREPARE's settings.\n")
string(APPEND tgahex_words_content "set_property(GLOBAL PROPERTY tgahex_WORDS_BACKGROUND \"${tgahex_colour_names}\")\n")
file(READ "${PROJECT_SOURCE_DIR}/src/prepare_options.cpp" tgahex_text)
foreach(tgahex_setting FIT:kFitWords SCALING:kScalingWords DITHER:kDitherWords ROTATE:kRotateWords FLIP:kFlipWords)
  string(REPLACE ":" ";" tgahex_setting "${tgahex_setting}")
  list(GET tgahex_setting 0 tgahex_keyword)
  list(GET tgahex_setting 1 tgahex_table)
  _tgahex_table_words("${tgahex_text}" ${tgahex_table} tgahex_words)
  string(APPEND tgahex_words_content "set_property(GLOBAL PROPERTY tgahex_WORDS_${tgahex_keyword} \"${tgahex_words}\")\n")
endforeach()
file(CONFIGURE OUTPUT "${tgahex_words_file}" CONTENT "${tgahex_words_content}")
include("${tgahex_words_file}")
