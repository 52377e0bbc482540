// colorquant-quantize: pictures in, indexed PNG out, through the library's public face alone.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "colorquant/colorquant.h"
#include "command_line.h"
#include "memory_budget.h"
#include "output_name.h"
#include "terminal/printable_text.h"
#include "progress_line.h"
#include "quantize_job.h"
#include "standard_streams.h"

using namespace colorquant;

namespace {

std::string tailFor(const QuantizeRequest& request) {
    if (!request.ext.empty()) return request.ext;
    if (request.quality) return qualityTail(request.quality->min, request.quality->max);
    if (request.psnr) return psnrTail(request.psnr->min, request.psnr->max);
    return colorsTail(request.colors);
}

void refuse(Job& job, JobStatus status, std::string message) {
    job.refused = true;
    job.status = status;
    job.message = std::move(message);
}

// Why an output that exists is not written over: only a file (or a symbolic link, replaced
// and not followed) is ever replaced, and only with --force.
bool refuseExisting(Job& job, const QuantizeRequest& request) {
    struct stat existing {};
    if (job.output == "-" || ::lstat(job.output.c_str(), &existing) != 0) return false;
    if (S_ISDIR(existing.st_mode)) {
        refuse(job, JobStatus::failed, "the output " + job.output + " is a folder");
    } else if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
        const char* kind = S_ISFIFO(existing.st_mode) ? "a FIFO" : S_ISSOCK(existing.st_mode) ? "a socket" : "a device";
        refuse(job, JobStatus::failed, "the output " + job.output + " is " + kind + ", which is never replaced");
    } else if (!request.force) {
        refuse(job, JobStatus::outputExists, job.output + " exists (--force replaces it)");
    }
    return job.refused;
}

// The outputs, and the reasons some inputs may not be worked on: an output that exists, one
// that would replace its input without --force, or one that another input's output names.
std::vector<Job> plan(const QuantizeRequest& request) {
    const std::string tail = tailFor(request);
    std::vector<Job> jobs(request.inputs.size());
    OutputNames outputs;
    for (size_t at = 0; at < jobs.size(); ++at) {
        Job& job = jobs[at];
        job.input = request.inputs[at];
        job.readFrom = job.input;
        job.output = !request.output.empty() ? request.output : job.input == "-" ? "-" : outputNameFor(job.input, tail);
        if (job.output == "-") continue;
        if (!request.force && job.input != "-" && fileKey(job.input) == fileKey(job.output)) {
            refuse(job, JobStatus::outputExists, "the output " + job.output + " is the input (--force replaces it)");
        } else if (const long earlier = outputs.claim(job.output, at); earlier >= 0) {
            const std::string& other = jobs[size_t(earlier)].input;
            refuse(job, JobStatus::failed, "the output " + job.output + " is also that of " + other);
        } else {
            refuseExisting(job, request);
        }
    }
    return jobs;
}

int processorCount() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// The bytes working on the job may hold, from the size its header claims; where the header
// tells none, the most any picture may claim, so that the input runs alone (and most often
// fails at once for the reason its header gave none).
uint64_t claimOf(Job& job) {
    struct stat status {};
    if (::stat(job.readFrom.c_str(), &status) == 0 && job.inputBytes == 0) job.inputBytes = uint64_t(status.st_size);
    int32_t width = 0;
    int32_t height = 0;
    if (readPictureSize(job.readFrom.c_str(), width, height) != Error::none) return UINT64_MAX / 2;
    return memoryClaimOf(uint64_t(width) * uint64_t(height), job.inputBytes);
}

// The inputs side by side, up to jobs at a time, let in one after the other while the bytes
// they claim fit in the memory budget; each quantized with its share of the processors.
void runAll(std::vector<Job>& jobs, const QuantizeRequest& request) {
    const int processors = processorCount();
    const int workers = std::max(1, std::min(request.jobs > 0 ? request.jobs : processors, int(jobs.size())));
    MemoryGate gate(batchMemoryBudget(std::max(processors, workers) + 2));
    ProgressLine progress(jobs.size());
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t at = next++; at < jobs.size(); at = next++) {
            Job& job = jobs[at];
            const uint64_t claim = job.refused ? 0 : claimOf(job);
            const size_t inFlight = gate.enter(at, claim);
            progress.started(job.input);
            runJob(job, request, std::max(1, processors / int(inFlight)));
            progress.finished();
            gate.leave(claim);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 1; i < workers; ++i) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
}

// Of several inputs not written, the status of the gravest: a failure, then an output kept,
// then a quality short of MIN, then a PNG not smaller.
int batchStatus(const std::vector<Job>& jobs) {
    int status = 0;
    for (const JobStatus wanted :
         {JobStatus::notSmaller, JobStatus::belowQuality, JobStatus::outputExists, JobStatus::failed}) {
        for (const Job& job : jobs) {
            if (job.status == wanted) status = int(wanted);
        }
    }
    return status;
}

bool quietAbout(JobStatus status) {
    return status == JobStatus::outputExists || status == JobStatus::notSmaller || status == JobStatus::belowQuality;
}

// What went to standard output (--help, --version, --verbose) counts only once it is there: a
// full disk under it fails the run as a file that cannot be written does.
int statusAfterStandardOutput(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "colorquant-quantize: cannot write to standard output: %s\n", std::strerror(errno));
    return status == 0 ? 1 : status;
}

int usageError(const std::string& why) {
    std::fprintf(stderr, "colorquant-quantize: %s\nTry 'colorquant-quantize --help'.\n", printableText(why).c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QuantizeRequest request;
    std::string why;
    if (!parseCommandLine(argc, argv, request, why)) return usageError(why);
    if (request.help) {
        std::fputs(usageText(), stdout);
        return statusAfterStandardOutput(0);
    }
    if (request.version) {
        std::printf("colorquant-quantize %s\n", versionText());
        return statusAfterStandardOutput(0);
    }
    keepAllocatorWithinAddressSpace();
    removeUnfinishedWritesOnInterrupt();
    std::vector<Job> jobs = plan(request);
    const bool pngToStandardOutput = jobs.size() == 1 && jobs[0].output == "-";
    if (pngToStandardOutput && ::isatty(STDOUT_FILENO)) {
        return usageError("standard output is a terminal, not the place for a PNG; redirect it or name a file with -o");
    }
    if (jobs.size() == 1 && jobs[0].input == "-") {
        if (::isatty(STDIN_FILENO)) {
            return usageError("standard input is a terminal; give a picture through a pipe or by name");
        }
        if (!standardInputAsFile(jobs[0].readFrom, jobs[0].inputBytes, why)) {
            std::fprintf(stderr, "colorquant-quantize: %s\n", why.c_str());
            return 1;
        }
    }
    runAll(jobs, request);
    // With the PNG on standard output, --verbose's lines go to standard error beside the others.
    FILE* reports = pngToStandardOutput ? stderr : stdout;
    for (const Job& job : jobs) {
        if (job.status == JobStatus::written) {
            if (!job.report.empty()) std::fprintf(reports, "%s\n", printableText(job.report).c_str());
        } else if (!(request.quiet && quietAbout(job.status))) {
            std::fprintf(stderr, "colorquant-quantize: %s: %s\n", printableText(job.input).c_str(),
                         printableText(job.message).c_str());
        }
    }
    return statusAfterStandardOutput(batchStatus(jobs));
}
