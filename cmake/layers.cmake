# The layer check (check_layers.cmake) as a step of the build: every layer's target waits on it,
# and it runs again whenever a checked file changes.
file(GLOB_RECURSE COLORQUANT_CHECKED_FILES CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/include/*.h" "${PROJECT_SOURCE_DIR}/image/*.h" "${PROJECT_SOURCE_DIR}/image/*.cpp"
  "${PROJECT_SOURCE_DIR}/library/*.h" "${PROJECT_SOURCE_DIR}/library/*.cpp"
  "${PROJECT_SOURCE_DIR}/viewer/*.h" "${PROJECT_SOURCE_DIR}/viewer/*.cpp"
  "${PROJECT_SOURCE_DIR}/sample/*.h" "${PROJECT_SOURCE_DIR}/sample/*.cpp"
  "${PROJECT_SOURCE_DIR}/cli/*.h" "${PROJECT_SOURCE_DIR}/cli/*.cpp"
  "${PROJECT_SOURCE_DIR}/terminal/*.h" "${PROJECT_SOURCE_DIR}/terminal/*.cpp")
set(COLORQUANT_LAYER_STAMP "${PROJECT_BINARY_DIR}/layers-checked.stamp")
add_custom_command(
  OUTPUT "${COLORQUANT_LAYER_STAMP}"
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DSTAMP=${COLORQUANT_LAYER_STAMP}
          -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
  DEPENDS ${COLORQUANT_CHECKED_FILES} "${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake"
  COMMENT "Checking what each layer includes"
  VERBATIM)
add_custom_target(colorquant_layer_check DEPENDS "${COLORQUANT_LAYER_STAMP}")
