// colorquant-quantize: pictures in, indexed PNG out, through the library's public face alone.
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "output_name.h"
#include "printable_text.h"
#include "quality_search.h"
#include "colorquant/colorquant.h"

using namespace colorquant;

namespace {

struct Job {
    std::string input;
    std::string output;
    std::string refusal;  // set before the work where the job must not run
    // Filled in by the work.
    bool written = false;
    std::string message;  // the line for standard error, without the program's name
    std::string report;   // the line for --verbose
};

std::string reasonOf(Error error, const std::string& why) {
    return why.empty() ? std::string(errorText(error)) : std::string(errorText(error)) + " (" + why + ")";
}

void run(Job& job, const QuantizeRequest& request, int threads) {
    if (!job.refusal.empty()) {
        job.message = job.refusal;
        return;
    }
    struct stat existing {};
    if (!request.force && ::lstat(job.output.c_str(), &existing) == 0) {
        job.message = job.output + " exists (--force replaces it)";
        return;
    }
    Picture picture;
    std::string why;
    if (const Error error = readPicture(job.input.c_str(), picture, &why); error != Error::none) {
        job.message = why.empty() ? errorText(error) : why;
        return;
    }
    Options options;
    options.setDithering(request.dither);
    if (const Error error = options.setThreads(threads); error != Error::none) {
        job.message = errorText(error);
        return;
    }
    Result result;
    if (request.quality) {
        QualitySearch search = fewestColorsFor(picture.rows(), options, *request.quality);
        if (search.error != Error::none) {
            job.message = errorText(search.error);
            return;
        }
        if (!search.reached) {
            char text[160];
            std::snprintf(text, sizeof text, "even 256 colors reach only %.2f dB, short of --quality %g",
                          std::floor(search.result.psnr * 100) / 100,
                          *request.quality);
            job.message = text;
            return;
        }
        result = std::move(search.result);
    } else {
        Error error = options.setColors(request.colors);
        if (error == Error::none) error = quantize(picture.rows(), options, result);
        if (error != Error::none) {
            job.message = errorText(error);
            return;
        }
    }
    picture = Picture{};  // its memory back before the PNG takes some
    const WriteOptions writeOptions{.replaceExisting = request.force};
    if (const Error error = writeIndexedPng(job.output.c_str(), result, writeOptions, &why); error != Error::none) {
        job.message = "cannot write " + job.output + ": " + reasonOf(error, why);
        return;
    }
    job.written = true;
    if (request.verbose) {
        struct stat written {};
        ::stat(job.output.c_str(), &written);
        // Rounded down, so that a PSNR shown as reaching a --quality target does reach it.
        char text[128];
        std::snprintf(text, sizeof text, ": %zu color%s, PSNR %.2f dB, %lld bytes", result.palette.size(),
                      result.palette.size() == 1 ? "" : "s", std::floor(result.psnr * 100) / 100,
                      static_cast<long long>(written.st_size));
        job.report = job.input + " -> " + job.output + text;
    }
}

// The outputs, and the reasons some inputs may not be worked on: an output that would replace
// its input without --force, or that another input's output already names.
std::vector<Job> plan(const QuantizeRequest& request) {
    const std::string suffix = request.quality ? qualitySuffix(*request.quality) : colorsSuffix(request.colors);
    std::vector<Job> jobs;
    for (const std::string& input : request.inputs) {
        Job job;
        job.input = input;
        job.output = request.output.empty() ? outputNameFor(input, suffix) : request.output;
        if (!request.force && sameFile(input, job.output)) {
            job.refusal = "the output " + job.output + " is the input (--force replaces it)";
        }
        for (const Job& earlier : jobs) {
            if (job.refusal.empty() && sameFile(earlier.output, job.output)) {
                job.refusal = "the output " + job.output + " is also that of " + earlier.input;
            }
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

int processorCount() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// The inputs side by side, as many at a time as there are processors, each quantized with its
// share of them.
void runAll(std::vector<Job>& jobs, const QuantizeRequest& request) {
    const int processors = processorCount();
    const int workers = std::min(processors, static_cast<int>(jobs.size()));
    const int threadsEach = std::max(1, processors / workers);
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t at = next++; at < jobs.size(); at = next++) run(jobs[at], request, threadsEach);
    };
    std::vector<std::thread> threads;
    for (int i = 1; i < workers; ++i) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
}

// What went to standard output (--help, --version, --verbose) counts only once it is there: a
// full disk under it fails the run as a file that cannot be written does.
int statusAfterStandardOutput(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "colorquant-quantize: cannot write to standard output: %s\n", std::strerror(errno));
    return status == 0 ? 1 : status;
}

}  // namespace

int main(int argc, char** argv) {
    QuantizeRequest request;
    std::string why;
    if (!parseCommandLine(argc, argv, request, why)) {
        std::fprintf(stderr, "colorquant-quantize: %s\nTry 'colorquant-quantize --help'.\n", printableText(why).c_str());
        return 2;
    }
    if (request.help) {
        std::fputs(usageText(), stdout);
        return statusAfterStandardOutput(0);
    }
    if (request.version) {
        std::printf("colorquant-quantize %s\n", versionText());
        return statusAfterStandardOutput(0);
    }
    std::vector<Job> jobs = plan(request);
    runAll(jobs, request);
    bool allWritten = true;
    for (const Job& job : jobs) {
        if (job.written) {
            if (!job.report.empty()) std::printf("%s\n", printableText(job.report).c_str());
        } else {
            allWritten = false;
            std::fprintf(stderr, "colorquant-quantize: %s: %s\n", printableText(job.input).c_str(),
                         printableText(job.message).c_str());
        }
    }
    return statusAfterStandardOutput(allWritten ? 0 : 1);
}
