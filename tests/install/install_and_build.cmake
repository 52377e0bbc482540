# Run by ctest as cmake -DBUILD=<this build> -DWORK=<empty folder> -DCOMPILER=<c++>
# [-DFLAGS=<compile and link flags>] -P install_and_build.cmake: installs the build into a
# prefix inside WORK, then builds tests/install's program against that prefix alone, once with
# find_package and once with pkg-config, and runs both.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}\nfailed (${status}):\n${out}")
  endif()
  message(STATUS "${out}")
endfunction()

set(source "${CMAKE_CURRENT_LIST_DIR}")
set(prefix "${WORK}/prefix")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
run(${CMAKE_COMMAND} --install "${BUILD}" --prefix "${prefix}")
foreach(installed include/colorquant/colorquant.h include/colorquant/error.h include/colorquant/quantize.h
        include/colorquant/picture_file.h)
  if(NOT EXISTS "${prefix}/${installed}")
    message(FATAL_ERROR "${installed} was not installed")
  endif()
endforeach()

# With CMake: the package configuration, nothing of the source tree.
run(${CMAKE_COMMAND} -S "${source}" -B "${WORK}/with-cmake" "-DCMAKE_PREFIX_PATH=${prefix}"
    "-DCMAKE_CXX_COMPILER=${COMPILER}" "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run(${CMAKE_COMMAND} --build "${WORK}/with-cmake")
run("${WORK}/with-cmake/quantize_picture")

# With pkg-config: a static library, so --static for what it links.
file(GLOB pc_file "${prefix}/lib*/colorquant.pc" "${prefix}/lib*/*/colorquant.pc" "${prefix}/lib*/pkgconfig/colorquant.pc"
     "${prefix}/lib*/*/pkgconfig/colorquant.pc")
list(GET pc_file 0 pc_file)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${pc_dir}" pkg-config --cflags --static --libs colorquant
  RESULT_VARIABLE status OUTPUT_VARIABLE pc_flags OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know colorquant")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(extra UNIX_COMMAND "${FLAGS}")
run("${COMPILER}" -std=c++20 ${extra} "${source}/quantize_picture.cpp" -o "${WORK}/with-pkg-config" ${pc_flags})
run("${WORK}/with-pkg-config")
