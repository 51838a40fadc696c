# Installs the build in BUILD_DIR into a fresh prefix and checks that the
# workbench's files in SITE land, unchanged, in DESTINATION under it.
set(prefix "${BUILD_DIR}/workbench-install")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
  RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(file index.html workbench_pure.js workbench_memory.js workbench.js workbench.css tgahex-wasm.js fflate.js)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${SITE}/${file}" "${prefix}/${DESTINATION}/${file}"
    RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${DESTINATION}/${file} is missing from the install or differs from the site's")
  endif()
endforeach()
file(REMOVE_RECURSE "${prefix}")
