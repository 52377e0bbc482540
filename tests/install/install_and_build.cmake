# Run by ctest as cmake -DBUILD=<this build> -DSOURCE=<source tree> -DWORK=<empty folder>
# -DCOMPILER=<c++> [-DFLAGS=<compile and link flags>] [-DSHARED=ON] -P install_and_build.cmake.
# Installs the library into a prefix inside WORK: BUILD's archives, or with SHARED a build of
# its own of the shared libraries. Then builds tests/install's programs and README.md's example
# against that prefix alone, as another project would: with CMake as C++17 where neither
# pkg-config nor giflib can be found (what colorquant::quantize serves), with CMake as C++20 with
# everything, and with pkg-config, without --static; and runs them. A program that only
# quantizes must depend on no image library. With SHARED, the libraries must export only the
# public face, under their sonames.
cmake_policy(VERSION 3.20)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}\nfailed (${status}):\n${out}")
  endif()
  message(STATUS "${out}")
endfunction()

# The shared libraries named by the program's dynamic section.
function(needed_libraries program out)
  execute_process(COMMAND readelf -d "${program}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf cannot read ${program}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" lines "${dynamic}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(expect_no_image_library program)
  needed_libraries("${program}" needed)
  foreach(library IN LISTS needed)
    if(library MATCHES "png|jpeg|webp|tiff|gif|exif|libz\\.|colorquant-files")
      message(FATAL_ERROR "${program}, which only quantizes, needs ${library}")
    endif()
  endforeach()
endfunction()

set(here "${CMAKE_CURRENT_LIST_DIR}")
set(prefix "${WORK}/prefix")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
if(SHARED)
  run(${CMAKE_COMMAND} -S "${SOURCE}" -B "${WORK}/shared-build" -DBUILD_SHARED_LIBS=ON "-DCMAKE_CXX_COMPILER=${COMPILER}"
      -DCOLORQUANT_BUILD_TESTS=OFF -DCOLORQUANT_BUILD_VIEWER=OFF -DCOLORQUANT_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS=${FLAGS}"
      "-DCMAKE_SHARED_LINKER_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
  run(${CMAKE_COMMAND} --build "${WORK}/shared-build" --target colorquant_files -j 8)
  set(BUILD "${WORK}/shared-build")
endif()
run(${CMAKE_COMMAND} --install "${BUILD}" --prefix "${prefix}" --component library)
foreach(installed colorquant.h error.h quantize.h picture_file.h version.h visibility.h)
  if(NOT EXISTS "${prefix}/include/colorquant/${installed}")
    message(FATAL_ERROR "include/colorquant/${installed} was not installed")
  endif()
endforeach()
file(GLOB stray "${prefix}/include/colorquant/*.in")
if(stray)
  message(FATAL_ERROR "installed beside the headers: ${stray}")
endif()

# The README's example, as it stands: the block of C++ after the line that says it is compiled.
file(READ "${SOURCE}/README.md" readme)
string(FIND "${readme}" "compiled as it stands, as C++17, and run by Library.InstallsAndBuildsAProgram" marker)
if(marker EQUAL -1)
  message(FATAL_ERROR "README.md no longer marks its example")
endif()
string(SUBSTRING "${readme}" ${marker} -1 readme)
string(FIND "${readme}" "```cpp\n" open)
string(SUBSTRING "${readme}" ${open} -1 readme)
string(LENGTH "```cpp\n" skip)
string(SUBSTRING "${readme}" ${skip} -1 readme)
string(FIND "${readme}" "\n```" close)
string(SUBSTRING "${readme}" 0 ${close} example)
file(WRITE "${WORK}/readme_example.cpp" "${example}\n")

# With CMake: the package configuration, nothing of the source tree.
set(consumer_flags "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${COMPILER}" "-DCMAKE_CXX_FLAGS=${FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}" "-DREADME_EXAMPLE=${WORK}/readme_example.cpp")
run(${CMAKE_COMMAND} -S "${here}" -B "${WORK}/cxx17" ${consumer_flags} -DSTANDARD=17 -DQUANTIZE_ONLY=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON -DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON)
run(${CMAKE_COMMAND} --build "${WORK}/cxx17")
run(${CMAKE_COMMAND} -S "${here}" -B "${WORK}/cxx20" ${consumer_flags} -DSTANDARD=20)
run(${CMAKE_COMMAND} --build "${WORK}/cxx20")
foreach(standard cxx17 cxx20)
  run("${WORK}/${standard}/quantize_picture")
  run("${WORK}/${standard}/readme_example")
  expect_no_image_library("${WORK}/${standard}/quantize_picture")
endforeach()
run("${WORK}/cxx20/write_and_read" "${WORK}/cxx20")

# With pkg-config, as a Makefile would: --libs alone, for the archive as for the shared library.
file(GLOB pc_file "${prefix}/lib*/pkgconfig/colorquant.pc" "${prefix}/lib*/*/pkgconfig/colorquant.pc")
list(GET pc_file 0 pc_file)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
function(pkg_config_flags module out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${pc_dir}" pkg-config --cflags --libs ${module}
    RESULT_VARIABLE status OUTPUT_VARIABLE flags ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config --cflags --libs ${module}: ${error}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()
pkg_config_flags(colorquant quantize_flags)
pkg_config_flags(colorquant-files files_flags)
separate_arguments(extra UNIX_COMMAND "${FLAGS}")
run("${COMPILER}" -std=c++17 ${extra} "${here}/quantize_picture.cpp" -o "${WORK}/quantize-with-pkg-config" ${quantize_flags})
run("${COMPILER}" -std=c++20 ${extra} "${here}/write_and_read.cpp" -o "${WORK}/files-with-pkg-config" ${files_flags})
# Where the libraries are shared, the programs find them in the prefix only by being told.
set(library_path "")
get_filename_component(libdir "${pc_dir}" DIRECTORY)
if(SHARED)
  set(library_path "LD_LIBRARY_PATH=${libdir}")
endif()
run(${CMAKE_COMMAND} -E env ${library_path} "${WORK}/quantize-with-pkg-config")
run(${CMAKE_COMMAND} -E env ${library_path} "${WORK}/files-with-pkg-config" "${WORK}")
expect_no_image_library("${WORK}/quantize-with-pkg-config")

if(SHARED)
  # Every symbol the libraries export is one of the face's, under namespace colorquant.
  set(face "colorquant::errorText" "colorquant::versionText" "colorquant::quantize" "colorquant::expandToRgb"
      "colorquant::expandToRgba" "colorquant::Options::setColors" "colorquant::Options::setDithering"
      "colorquant::Options::setDitherStrength" "colorquant::Options::setThreads" "colorquant::readPicture"
      "colorquant::readPictureSize"
      "colorquant::writeIndexedPng" "colorquant::encodeIndexedPng" "colorquant::writePngBytes" "colorquant::writeTrueColorPng"
      "colorquant::removeUnfinishedWrites" "colorquant::removeUnfinishedWritesOnInterrupt")
  set(exported "")
  foreach(library colorquant colorquant-files)
    set(file "${libdir}/lib${library}.so.0.1")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "lib${library}.so.0.1 was not installed")
    endif()
    execute_process(COMMAND readelf -d "${file}" OUTPUT_VARIABLE dynamic)
    if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[lib${library}\\.so\\.0\\.1\\]")
      message(FATAL_ERROR "lib${library}.so has not the soname lib${library}.so.0.1:\n${dynamic}")
    endif()
    execute_process(COMMAND nm -D --defined-only -C "${file}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "nm cannot read ${file}")
    endif()
    string(REPLACE "\n" ";" symbols "${symbols}")
    foreach(line IN LISTS symbols)
      if(line STREQUAL "")
        continue()
      endif()
      # "0000000000012340 T colorquant::quantize(colorquant::ImageRows const&, ...)"
      string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" symbol "${line}")
      string(REGEX REPLACE "\\(.*$" "" name "${symbol}")
      # The version script's own node, which the linker adds.
      if(name MATCHES "^lib${library}\\.so")
        continue()
      endif()
      if(NOT name IN_LIST face)
        message(FATAL_ERROR "lib${library}.so exports ${symbol}, which is not of the public face")
      endif()
      list(APPEND exported "${name}")
    endforeach()
  endforeach()
  foreach(name IN LISTS face)
    if(NOT name IN_LIST exported)
      message(FATAL_ERROR "${name} is not exported")
    endif()
  endforeach()
  needed_libraries("${libdir}/libcolorquant.so.0.1" needed)
  foreach(library IN LISTS needed)
    if(library MATCHES "png|jpeg|webp|tiff|gif|exif|libz\\.")
      message(FATAL_ERROR "libcolorquant.so, which only quantizes, needs ${library}")
    endif()
  endforeach()
endif()
