# Run as cmake -DROOT=<tree> [-DSTAMP=<file>] -P check_layers.cmake: every #include "..." of the
# layers' files under ROOT against the one table of what each layer may use. Fails, naming
# each file and what it should not include, so that a layer reaching past its place stops the
# build instead of only breaking a convention.

# The small headers of image/ that every layer shares.
set(shared "image/pixel.h,image/pixel_limit.h,image/huge_pages.h,image/pixel_rules.h,image/decoded_picture.h,\
image/failure.h,image/pixel_block_sse2.h")

# Folder (every file directly in it), then, after |, what its files may include, separated by
# commas: a path ending in / for everything under it, one ending in /* for the files directly in
# that folder, any other for that one file. A file may also include a file of its own folder by
# its bare name. A file under image/ in a folder that has no row fails too, so that a new layer
# gets its row.
#
# The viewer uses the public face and image/'s own headers (Image, its loaders, drawing); of the
# quantizer's stages only those that give what the face does not:
#   color_quantize.h    a view drawn over its own copy of the pixels, not expanded from indices;
#                       loadAdaptive's own indices, without the face's RGBA and PSNR (adaptive_indexed)
#   error_diffusion.h   views diffused in a palette given (the adaptive view's, the grid's)
#   distinct_colors.h   the captions' count of a view's colors
#   color_difference.h  the captions' perceived difference
#   classic_palettes.h  the classic palettes shown beside colorquant's ('k'), which the face leaves out
#   classic_dithering.h the classic ditherings of the palette views ('o'), which the face leaves out
set(viewer_stages "image/quantize/color_quantize.h,image/quantize/error_diffusion.h,\
image/quantize/distinct_colors.h,image/quantize/color_difference.h,image/quantize/classic_palettes.h,\
image/quantize/classic_dithering.h")
set(layers
  "include/colorquant|colorquant/"
  "image/bmp|image/bmp/,${shared}"
  "image/formats|image/formats/,image/quantize/parallel_ranges.h,${shared}"
  "image/png_write|image/png_write/,image/quantize/parallel_ranges.h,${shared}"
  "image/quantize|image/quantize/,colorquant/error.h,${shared}"
  "image|image/,colorquant/error.h"
  "library|library/,image/,colorquant/"
  "viewer|viewer/,image/*,${viewer_stages},colorquant/,terminal/"
  "terminal|terminal/"
  "cli|colorquant/,terminal/"
  "sample|sample/,image/"
)

if(NOT DEFINED ROOT)
  message(FATAL_ERROR "check_layers: ROOT not given")
endif()

set(faults "")
set(folders_seen "")
file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/include/*" "${ROOT}/image/*" "${ROOT}/library/*"
  "${ROOT}/viewer/*" "${ROOT}/sample/*" "${ROOT}/cli/*" "${ROOT}/terminal/*")
foreach(file IN LISTS files)
  if(NOT file MATCHES "\\.(cpp|h)$")
    continue()
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  set(allowed "")
  set(found FALSE)
  foreach(row IN LISTS layers)
    string(REPLACE "|" ";" parts "${row}")
    list(GET parts 0 layer)
    if(layer STREQUAL folder)
      list(GET parts 1 entries)
      string(REPLACE "," ";" allowed "${entries}")
      set(found TRUE)
    endif()
  endforeach()
  if(NOT found)
    if(folder MATCHES "^(image|library|include)(/|$)")
      string(APPEND faults "  ${file}: its folder ${folder} has no row in cmake/check_layers.cmake\n")
    endif()
    continue()
  endif()
  file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" included "${line}")
    # A header of the system's or a library's, in angle brackets, is no layer's business; one of
    # this tree's is, however it is written.
    if(line MATCHES "include[ \t]*<" AND NOT included MATCHES "^(colorquant|image|library|viewer|sample|terminal|tools|tests|support)/")
      continue()
    endif()
    set(ok FALSE)
    if(NOT included MATCHES "/" AND EXISTS "${ROOT}/${folder}/${included}")
      set(ok TRUE)
    endif()
    foreach(entry IN LISTS allowed)
      if(entry MATCHES "/$")
        string(FIND "${included}" "${entry}" at)
        if(at EQUAL 0)
          set(ok TRUE)
        endif()
      elseif(entry MATCHES "/\\*$")
        string(REGEX REPLACE "\\*$" "" entry_folder "${entry}")
        string(FIND "${included}" "${entry_folder}" at)
        if(at EQUAL 0)
          string(LENGTH "${entry_folder}" folder_length)
          string(SUBSTRING "${included}" ${folder_length} -1 rest)
          if(NOT rest MATCHES "/")
            set(ok TRUE)
          endif()
        endif()
      elseif(entry STREQUAL included)
        set(ok TRUE)
      endif()
    endforeach()
    if(NOT ok)
      string(APPEND faults "  ${file} includes ${included}, which ${folder}/ may not use\n")
    endif()
  endforeach()
endforeach()

if(NOT faults STREQUAL "")
  message(FATAL_ERROR "Layers crossed (the table is in cmake/check_layers.cmake):\n${faults}")
endif()
if(DEFINED STAMP)
  file(TOUCH "${STAMP}")
endif()
