// colorquant._colorquant: the library's face for Python. NumPy arrays in and out; the GIL is let
// go while the library works, so that threads of one process quantize side by side. Every
// failure raises colorquant.Error with the library's own words.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "colorquant/colorquant.h"

namespace py = pybind11;

namespace {

// Set when the module loads: colorquant.Error, a subclass of ValueError.
PyObject* gErrorType = nullptr;

// Sets the Python error first, because error_already_set takes over the one that is pending;
// pybind11 hands it back to Python when the exception leaves the bound function. Both steps use
// the Python API, so the GIL must be held.
[[noreturn]] void raise(const std::string& words) {
    PyErr_SetString(gErrorType, words.c_str());
    throw py::error_already_set();
}

// Falls back to the library's fixed text for the error when why is empty, which happens when a
// result or layout is refused before any work starts. Call it with the GIL held, after the block
// that released it.
void check(colorquant::Error error, const std::string& why = "") {
    if (error == colorquant::Error::none) return;
    raise(why.empty() ? std::string(colorquant::errorText(error)) : why);
}

// first is the row lowest in memory for either order, and stride is a positive distance; the
// direction is told by bottomUp alone.
colorquant::ImageRows rowsOf(const uint8_t* first, int32_t width, int32_t height, size_t stride, bool alpha,
                             bool bottomUp) {
    return colorquant::ImageRows::withChannels(alpha ? colorquant::Channels::rgba : colorquant::Channels::rgb, first,
                                               width, height, stride,
                                               bottomUp ? colorquant::RowOrder::bottomUp : colorquant::RowOrder::topDown);
}

// An array of height x width x 3 or 4 bytes as the library's rows, without a copy: any row
// stride the library can take (a view of a larger array, rows in reverse order), but the
// samples of a row packed, as the library reads them.
colorquant::ImageRows rowsOfArray(const py::array& array) {
    // Kind 'u' with one byte admits uint8 only: bool arrays have kind 'b' and int8 arrays kind
    // 'i', though their items are one byte too.
    if (array.dtype().kind() != 'u' || array.itemsize() != 1) {
        raise("the pixels must be uint8, not " + std::string(py::str(array.dtype())));
    }
    // The number of axes is tested first, so that shape(2) is not asked of an array that has no
    // third axis.
    if (array.ndim() != 3 || (array.shape(2) != 3 && array.shape(2) != 4)) {
        std::string shape;
        for (py::ssize_t i = 0; i < array.ndim(); ++i) shape += (i > 0 ? ", " : "") + std::to_string(array.shape(i));
        raise("the pixels must be an array of height x width x 3 (RGB) or 4 (RGBA), not (" + shape + ")");
    }
    const py::ssize_t height = array.shape(0), width = array.shape(1), channels = array.shape(2);
    // Both limits are tested while the sizes are still py::ssize_t, before the casts to int32_t at
    // the end could cut them short.
    if (height < 1 || width < 1) raise(colorquant::errorText(colorquant::Error::badSize));
    if (height > INT32_MAX || width > INT32_MAX) raise(colorquant::errorText(colorquant::Error::tooManyPixels));
    // Refuses img[:, ::2] of an RGB array (pixel stride 6, not 3), the first three channels of an
    // RGBA array (4, not 3) and reversed channels (sample stride -1). With a single column the
    // pixel stride is never used to step, so its value does not matter.
    if (array.strides(2) != 1 || (width > 1 && array.strides(1) != channels)) {
        raise("the pixels of a row must lie side by side (strides " + std::to_string(array.strides(0)) + ", " +
              std::to_string(array.strides(1)) + ", " + std::to_string(array.strides(2)) +
              "); numpy.ascontiguousarray gives such a copy");
    }
    const py::ssize_t rowStride = array.strides(0);
    // Rows that share memory (a broadcast array's stride of 0) are not rows the library can read.
    if (height > 1 && (rowStride < 0 ? -rowStride : rowStride) < width * channels) {
        raise("the rows of the pixels overlap in memory (row stride " + std::to_string(rowStride) +
              "); numpy.ascontiguousarray gives a copy of separate rows");
    }
    // The rows returned point into the array's own memory, so the array has to outlive them; the
    // functions below hold it as an argument for the whole call.
    const auto* data = static_cast<const uint8_t*>(array.data());
    const bool bottomUp = rowStride < 0 && height > 1;
    // Rows in reverse order are the library's bottom-up rows, starting at the last one in memory.
    const uint8_t* first = bottomUp ? data + rowStride * (height - 1) : data;
    // NumPy may report any stride for an axis of length 1, so a single row gets its packed length
    // instead.
    const size_t stride = height == 1 ? static_cast<size_t>(width * channels)
                                      : static_cast<size_t>(bottomUp ? -rowStride : rowStride);
    return rowsOf(first, static_cast<int32_t>(width), static_cast<int32_t>(height), stride, channels == 4, bottomUp);
}

// Options are checked one by one before the work, so a bad value raises at once. The palette is
// returned as n x 4 RGBA and the indices as height x width, followed by the two error figures.
py::tuple quantizePixels(const py::array& pixels, int colors, bool dither, float ditherStrength, int threads) {
    const colorquant::ImageRows rows = rowsOfArray(pixels);
    colorquant::Options options;
    check(options.setColors(colors));
    check(options.setDitherStrength(ditherStrength));
    options.setDithering(dither);
    check(options.setThreads(threads));
    colorquant::Result result;
    colorquant::Error error;
    {
        // Nothing in this block may touch Python objects or raise. The error is therefore kept in
        // a variable declared outside and checked once the GIL is held again.
        py::gil_scoped_release unlocked;
        error = colorquant::quantize(rows, options, result);
    }
    check(error);
    py::array_t<uint8_t> palette({static_cast<py::ssize_t>(result.palette.size()), py::ssize_t{4}});
    std::memcpy(palette.mutable_data(), result.palette.data(), result.palette.size() * 4);
    py::array_t<uint8_t> indices({static_cast<py::ssize_t>(result.height), static_cast<py::ssize_t>(result.width)});
    std::memcpy(indices.mutable_data(), result.indices.data(), result.indices.size());
    return py::make_tuple(palette, indices, result.meanSquaredError, result.psnr);
}
// resultOf copies the other way and relies on the same size.
static_assert(sizeof(colorquant::Rgba) == 4, "palette entries are copied as 4 bytes");

// A result rebuilt from the arrays Python holds: a palette of n x 4 and indices of height x width.
colorquant::Result resultOf(const py::array& palette, const py::array& indices) {
    // Strided views and other dtypes are converted to one packed run of uint8, which the memcpy
    // and the assign below need.
    const auto packed = py::array::c_style | py::array::forcecast;
    const py::array_t<uint8_t, packed> entries(palette);
    const py::array_t<uint8_t, packed> at(indices);
    if (entries.ndim() != 2 || entries.shape(1) != 4) raise("the palette must be an array of n x 4 (RGBA)");
    if (at.ndim() != 2) raise("the indices must be an array of height x width");
    colorquant::Result result;
    result.height = static_cast<int32_t>(at.shape(0));
    result.width = static_cast<int32_t>(at.shape(1));
    result.palette.resize(static_cast<size_t>(entries.shape(0)));
    std::memcpy(result.palette.data(), entries.data(), result.palette.size() * 4);
    result.indices.assign(at.data(), at.data() + at.size());
    return result;
}

// The result is a copy of the arrays, so the library does not read Python's memory while the GIL
// is released.
void writeIndexed(const std::string& path, const py::array& palette, const py::array& indices, bool replace) {
    const colorquant::Result result = resultOf(palette, indices);
    colorquant::WriteOptions options;
    options.replaceExisting = replace;
    std::string why;
    colorquant::Error error;
    {
        py::gil_scoped_release unlocked;
        error = colorquant::writeIndexedPng(path.c_str(), result, options, &why);
    }
    check(error, why);
}

// encodeIndexedPng gives no words, so a failure raises with the fixed text of its error.
py::bytes encodeIndexed(const py::array& palette, const py::array& indices) {
    const colorquant::Result result = resultOf(palette, indices);
    std::vector<uint8_t> png;
    colorquant::Error error;
    {
        py::gil_scoped_release unlocked;
        error = colorquant::encodeIndexedPng(result, png);
    }
    check(error);
    return py::bytes(reinterpret_cast<const char*>(png.data()), png.size());
}

// Unlike the indexed writers, this reads the caller's array in place with the GIL released, so
// other threads must not change the pixels until it returns.
void writeTrueColor(const std::string& path, const py::array& pixels, bool replace) {
    const colorquant::ImageRows rows = rowsOfArray(pixels);
    colorquant::WriteOptions options;
    options.replaceExisting = replace;
    std::string why;
    colorquant::Error error;
    {
        py::gil_scoped_release unlocked;
        error = colorquant::writeTrueColorPng(path.c_str(), rows, options, &why);
    }
    check(error, why);
}

py::array readPixels(const std::string& path) {
    colorquant::Picture picture;
    std::string why;
    colorquant::Error error;
    {
        py::gil_scoped_release unlocked;
        error = colorquant::readPicture(path.c_str(), picture, &why);
    }
    // The path goes in front only where there are words. Put before an empty why, it would make
    // the text non-empty and hide the fixed text that check falls back to.
    check(error, why.empty() ? "" : path + ": " + why);
    // readPicture reports rgba only when some alpha differs from 255, so a fully opaque file comes
    // back as height x width x 3 even if it stores alpha.
    const py::ssize_t channels = picture.channels == colorquant::Channels::rgba ? 4 : 3;
    py::array_t<uint8_t> out({static_cast<py::ssize_t>(picture.height), static_cast<py::ssize_t>(picture.width), channels});
    std::memcpy(out.mutable_data(), picture.pixels.data(), picture.pixels.size());
    return out;
}

}  // namespace

PYBIND11_MODULE(_colorquant, module) {
    module.doc() = "The colorquant library: palettes of up to 256 colors for pictures held in NumPy arrays.";
    // Static, so that the exception object outlives this function: gErrorType keeps only a plain
    // pointer to it.
    static py::exception<std::exception> error(module, "Error", PyExc_ValueError);
    gErrorType = error.ptr();
    // The arguments have names but no defaults, here and below, so a caller must pass each of
    // them.
    module.def("quantize", &quantizePixels, py::arg("pixels"), py::arg("colors"), py::arg("dither"),
               py::arg("dither_strength"), py::arg("threads"));
    module.def("write_indexed", &writeIndexed, py::arg("path"), py::arg("palette"), py::arg("indices"), py::arg("replace"));
    module.def("encode_indexed", &encodeIndexed, py::arg("palette"), py::arg("indices"));
    module.def("write_true_color", &writeTrueColor, py::arg("path"), py::arg("pixels"), py::arg("replace"));
    module.def("read", &readPixels, py::arg("path"));
    module.attr("version") = colorquant::versionText();
}
