#include "quantize_job.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "colorquant/colorquant.h"
#include "quality_scale.h"
#include "quality_search.h"
#include "standard_streams.h"

namespace colorquant {

namespace {

std::string reasonOf(Error error, const std::string& why) {
    return why.empty() ? std::string(errorText(error)) : std::string(errorText(error)) + " (" + why + ")";
}

// Figures as the user reads them: rounded down, so that one shown as reaching a target does.
std::string floored(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, std::floor(value * scale) / scale);
    return text;
}

std::string shortNumber(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// --speed above 4: how close to the fewest colors a search may stop.
int searchSlack(int speed) { return speed > 4 ? 1 << (speed - 4) : 1; }

// What a quantization gave, beside the result written.
struct Quantized {
    Result result;
    std::optional<double> quality;  // with --quality: that of the nearest-color mapping
};

// --quality: the count chosen by the nearest-color mapping's error, which dithering does not
// change, then the result drawn as asked at that count.
bool quantizeForQuality(const ImageRows& rows, const QuantizeRequest& request, Options options, Quantized& out,
                        Job& job) {
    const int slack = searchSlack(request.speed);
    const double target = errorForQuality(request.quality->max);
    Options nearest = options;
    nearest.setDithering(false);
    QualitySearch search = fewestColorsFor(
        rows, nearest, request.colors, [&](const Result& r) { return r.meanSquaredError <= target; }, slack);
    if (search.error != Error::none) {
        job.message = errorText(search.error);
        return false;
    }
    const double reached = qualityOfError(search.result.meanSquaredError);
    if (!search.reached && search.result.meanSquaredError > errorForQuality(request.quality->min)) {
        job.status = JobStatus::belowQuality;
        job.message = "even " + std::to_string(search.result.palette.size()) + " colors reach only quality " +
                      floored(reached, 0) + ", below --quality " + shortNumber(request.quality->min) +
                      "; nothing written";
        return false;
    }
    out.quality = reached;
    if (!request.dither) {
        out.result = std::move(search.result);
        return true;
    }
    // As many colors as the nearest-color result holds, which may be fewer than the count tried
    // where the picture has fewer; that result let go first, since it is not the one written.
    const int colors = int(search.result.palette.size());
    search.result = Result{};
    if (const Error error = options.setColors(colors); error != Error::none) {
        job.message = errorText(error);
        return false;
    }
    if (const Error error = quantize(rows, options, out.result); error != Error::none) {
        job.message = errorText(error);
        return false;
    }
    return true;
}

bool quantizeForPsnr(const ImageRows& rows, const QuantizeRequest& request, const Options& options, Quantized& out,
                     Job& job) {
    const int slack = searchSlack(request.speed);
    const double target = request.psnr->max;
    QualitySearch search =
        fewestColorsFor(rows, options, request.colors, [&](const Result& r) { return r.psnr >= target; }, slack);
    if (search.error != Error::none) {
        job.message = errorText(search.error);
        return false;
    }
    if (!search.reached && search.result.psnr < request.psnr->min) {
        job.status = JobStatus::belowQuality;
        job.message = "even " + std::to_string(search.result.palette.size()) + " colors reach only " +
                      floored(search.result.psnr, 2) + " dB, short of --psnr " + shortNumber(request.psnr->min) +
                      "; nothing written";
        return false;
    }
    out.result = std::move(search.result);
    return true;
}

bool quantizeAsAsked(const Picture& picture, const QuantizeRequest& request, int threads, Quantized& out, Job& job) {
    Options options;
    options.setDithering(request.dither);
    if (request.dither) (void)options.setDitherStrength(request.ditherStrength);
    (void)options.setThreads(std::min(threads, 256));  // within what the library takes
    if (request.quality) return quantizeForQuality(picture.rows(), request, options, out, job);
    if (request.psnr) return quantizeForPsnr(picture.rows(), request, options, out, job);
    if (const Error error = options.setColors(request.colors); error != Error::none) {
        job.message = errorText(error);
        return false;
    }
    if (const Error error = quantize(picture.rows(), options, out.result); error != Error::none) {
        job.message = errorText(error);
        return false;
    }
    return true;
}

// --skip-if-larger: the PNG's bytes known before it is written, and compared with the input's.
bool smallerThanInput(const std::vector<uint8_t>& png, Job& job) {
    if (png.size() < job.inputBytes) return true;
    job.status = JobStatus::notSmaller;
    job.message = "the PNG of " + std::to_string(png.size()) + " bytes is not smaller than the input's " +
                  std::to_string(job.inputBytes) + " (--skip-if-larger); nothing written";
    return false;
}

// Written to job.output, or to standard output; bytes receives the PNG's size.
bool writeResult(const Result& result, const QuantizeRequest& request, Job& job, uint64_t& bytes) {
    std::vector<uint8_t> png;
    if (job.output == "-" || request.skipIfLarger) {
        if (const Error error = encodeIndexedPng(result, png); error != Error::none) {
            job.message = "cannot encode the PNG: " + std::string(errorText(error));
            return false;
        }
        if (request.skipIfLarger && !smallerThanInput(png, job)) return false;
    }
    std::string why;
    if (job.output == "-") {
        if (!writeStandardOutput(png, why)) {
            job.message = "cannot write to standard output: " + why;
            return false;
        }
        bytes = png.size();
        return true;
    }
    const WriteOptions writeOptions{.replaceExisting = request.force};
    // The library names the file only once it is whole; bytes already encoded for
    // --skip-if-larger are written as they are.
    const Error error = png.empty() ? writeIndexedPng(job.output.c_str(), result, writeOptions, &why)
                                    : writePngBytes(job.output.c_str(), png, writeOptions, &why);
    if (error != Error::none) {
        // Made by another program since the batch was planned: kept, as one found then would be.
        if (error == Error::fileExists) job.status = JobStatus::outputExists;
        job.message = "cannot write " + job.output + ": " + reasonOf(error, why);
        return false;
    }
    struct stat written {};
    bytes = ::stat(job.output.c_str(), &written) == 0 ? uint64_t(written.st_size) : 0;
    return true;
}

}  // namespace

void runJob(Job& job, const QuantizeRequest& request, int threads) {
    if (job.refused) return;
    job.status = JobStatus::failed;
    Quantized quantized;
    {
        Picture picture;
        std::string why;
        if (const Error error = readPicture(job.readFrom.c_str(), picture, &why); error != Error::none) {
            job.message = why.empty() ? errorText(error) : why;
            return;
        }
        if (!quantizeAsAsked(picture, request, threads, quantized, job)) return;
    }  // the picture's memory back before the PNG takes some
    const Result& result = quantized.result;
    uint64_t bytes = 0;
    if (!writeResult(result, request, job, bytes)) return;
    job.status = JobStatus::written;
    if (request.verbose) {
        const size_t colors = result.palette.size();
        job.report = job.input + " -> " + (job.output == "-" ? "standard output" : job.output) + ": " +
                     std::to_string(colors) + (colors == 1 ? " color" : " colors");
        if (quantized.quality) job.report += ", quality " + floored(*quantized.quality, 0);
        job.report += ", PSNR " + floored(result.psnr, 2) + " dB, " + std::to_string(bytes) + " bytes";
    }
}

}  // namespace colorquant
