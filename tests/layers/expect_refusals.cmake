# Run by ctest as cmake -DCHECK=<check_layers.cmake> -DROOT=<tests/layers/crossing> -P ...: the
# layer check must fail on that tree, naming each file that crosses a layer and no file that
# keeps to its own.
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${ROOT} -P ${CHECK} RESULT_VARIABLE status ERROR_VARIABLE out OUTPUT_VARIABLE out)
if(status EQUAL 0)
  message(FATAL_ERROR "the layer check passed a tree whose files cross layers")
endif()
string(REGEX REPLACE "[ \t\r\n]+" " " out "${out}")
foreach(expected
    "image/bmp/bmp_quantized.cpp includes image/quantize/color_quantize.h"
    "image/bmp/bmp_quantized.cpp includes image/quantize/palette_view.h"
    "image/formats/png_through_bmp.cpp includes image/bmp/bmp_decode.h"
    "include/colorquant/leaky.h includes image/pixel.h"
    "image/newlayer/unlisted.cpp: its folder image/newlayer has no row"
    "cli/reaches_inside.cpp includes image/png_write/indexed_png.h"
    "image/png_write/writes_through_the_quantizer.cpp includes image/quantize/palette_view.h"
    "image/quantize/takes_the_public_picture.cpp includes colorquant/quantize.h"
    "viewer/searches_a_palette.cpp includes image/quantize/palette_split.h"
    "viewer/searches_a_palette.cpp includes image/bmp/bmp_decode.h")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the layer check did not report: ${expected}\nIt said: ${out}")
  endif()
endforeach()
foreach(unexpected "allowed.cpp" "bmp_quantized.cpp includes image/bmp/" "leaky.h includes colorquant/"
    "reaches_inside.cpp includes colorquant/" "own_header.h" "includes image/pixel_limit.h"
    "takes_the_public_picture.cpp includes image/" "searches_a_palette.cpp includes colorquant/"
    "includes image/image.h" "includes image/quantize/error_diffusion.h")
  string(FIND "${out}" "${unexpected}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the layer check refused what may be included: ${unexpected}\nIt said: ${out}")
  endif()
endforeach()
