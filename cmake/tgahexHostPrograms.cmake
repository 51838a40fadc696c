# tgahex added with add_subdirectory or FetchContent to a project that
# cross-compiles (a firmware build for a microcontroller): the conversion
# runs on the build machine, so tgahex and hexpreview are built for it, as a
# project of their own with the build machine's compiler, and
# tgahex_add_hex_files runs those; tgaprepare is built there too, but only
# when a call PREPAREs pictures.
include(ExternalProject)

set(TGAHEX_HOST_CXX_COMPILER "" CACHE FILEPATH
  "The build machine's C++ compiler for tgahex's programs in a cross-compiling project (empty: the one a native build finds)")
set(host_dir "${CMAKE_CURRENT_BINARY_DIR}/host")
set(host_programs "${host_dir}/bin")
get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(multi_config)
  string(APPEND host_programs "/Release")
endif()
set(host_suffix "")
if(CMAKE_HOST_WIN32)
  set(host_suffix .exe)
endif()

set(host_arguments -DCMAKE_BUILD_TYPE=Release -DTGAHEX_INSTALL=OFF "-DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${host_dir}/bin")
if(TGAHEX_HOST_CXX_COMPILER)
  list(APPEND host_arguments "-DCMAKE_CXX_COMPILER=${TGAHEX_HOST_CXX_COMPILER}")
endif()
# The cross toolchain reaches a build through these too.
set(host_environment ${CMAKE_COMMAND} -E env --unset=CXX --unset=CXXFLAGS --unset=CPPFLAGS --unset=LDFLAGS
  --unset=CMAKE_TOOLCHAIN_FILE)

# Under Make, the build of the build machine's programs is a make of the
# outer one ($(MAKE) in the step's command), so that it shares the outer
# make's jobserver, and its -j, instead of running alone.
if(CMAKE_GENERATOR MATCHES "Make")
  set(host_build_tool $(MAKE) -C <BINARY_DIR>)
  set(host_prepare_tool $(MAKE) -C "${host_dir}")
else()
  set(host_build_tool ${CMAKE_COMMAND} --build <BINARY_DIR> --config Release --target)
  set(host_prepare_tool ${CMAKE_COMMAND} --build "${host_dir}" --config Release --target)
endif()

ExternalProject_Add(tgahex_host_programs
  SOURCE_DIR "${PROJECT_SOURCE_DIR}"
  BINARY_DIR "${host_dir}"
  CMAKE_COMMAND ${host_environment} ${CMAKE_COMMAND}
  CMAKE_ARGS ${host_arguments}
  BUILD_COMMAND ${host_environment} ${host_build_tool} tgahex hexpreview
  BUILD_BYPRODUCTS "${host_programs}/tgahex${host_suffix}" "${host_programs}/hexpreview${host_suffix}"
  INSTALL_COMMAND "")
# Built again when tgahex's source changes, and only then, so that a second
# build of the project has no work to do; a program that comes out the same
# converts nothing again. A file added to the source is named in its
# CMakeLists.txt, which makes the project configure again, and so glob again.
file(GLOB_RECURSE host_sources "${PROJECT_SOURCE_DIR}/src/*" "${PROJECT_SOURCE_DIR}/cmake/*.cmake")
list(APPEND host_sources "${PROJECT_SOURCE_DIR}/CMakeLists.txt")
ExternalProject_Add_StepDependencies(tgahex_host_programs build ${host_sources})

# tgaprepare, with the picture libraries that it needs, only for a project
# whose tgahex_add_hex_files PREPAREs pictures (that target depends on this
# step).
ExternalProject_Add_Step(tgahex_host_programs tgaprepare
  COMMAND ${host_environment} ${host_prepare_tool} tgaprepare
  DEPENDEES build
  DEPENDS ${host_sources}
  BYPRODUCTS "${host_programs}/tgaprepare${host_suffix}"
  EXCLUDE_FROM_MAIN ON)
ExternalProject_Add_StepTargets(tgahex_host_programs tgaprepare)

foreach(program tgahex hexpreview tgaprepare)
  add_executable(tgahex::${program} IMPORTED GLOBAL)
  set_target_properties(tgahex::${program} PROPERTIES IMPORTED_LOCATION "${host_programs}/${program}${host_suffix}")
endforeach()
set_property(GLOBAL PROPERTY tgahex_HOST_BUILD tgahex_host_programs)
set_property(GLOBAL PROPERTY tgahex_HOST_PREPARE_BUILD tgahex_host_programs-tgaprepare)
include("${CMAKE_CURRENT_LIST_DIR}/tgahexWords.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/tgahexHexFiles.cmake")
