# The packages that cpack makes, checked by CTest after it (the package and
# windows presets' workflows end with these tests, label package): on Linux
# the .deb and the .tar.gz, for Windows the zip.
find_program(TGAHEX_BASH bash REQUIRED)
if(WIN32)
  add_test(NAME package.windows_zip
    COMMAND ${TGAHEX_BASH} ${CMAKE_CURRENT_LIST_DIR}/check_zip.sh ${PROJECT_BINARY_DIR} "${TGAHEX_WEB_SITE}")
  set_tests_properties(package.windows_zip PROPERTIES LABELS package SKIP_RETURN_CODE 77)
else()
  # The name that cpack gives the .deb, with dpkg's name of the architecture.
  find_program(TGAHEX_DPKG dpkg)
  set(deb_architecture unknown)
  if(TGAHEX_DPKG)
    execute_process(COMMAND ${TGAHEX_DPKG} --print-architecture OUTPUT_VARIABLE deb_architecture OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  add_test(NAME package.deb
    COMMAND ${TGAHEX_BASH} ${CMAKE_CURRENT_LIST_DIR}/check_deb.sh
      ${PROJECT_BINARY_DIR}/${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}_${deb_architecture}.deb)
  set_tests_properties(package.deb PROPERTIES LABELS package SKIP_RETURN_CODE 77 TIMEOUT 600)
  # The programs as built, before cpack strips them, name no folder of this
  # machine (their debugging data names "." for the source and the build
  # folder), so that another build folder gives the same build-ids and the
  # same .deb.
  add_test(NAME package.no_build_paths COMMAND sh -c "! grep -l -F \"$0\" \"$@\"" "${PROJECT_SOURCE_DIR}"
    $<TARGET_FILE:tgahex> $<TARGET_FILE:hexpreview> $<TARGET_FILE:tgaprepare>)
  set_tests_properties(package.no_build_paths PROPERTIES LABELS package)
endif()
