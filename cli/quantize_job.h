// One input's work: read, quantize as asked, write.
#pragma once

#include <cstdint>
#include <string>

#include "command_line.h"

namespace colorquant {

// The exit statuses of an input not written, as pngquant gives them for the same reasons.
enum class JobStatus : int {
    written = 0,
    failed = 1,        // unreadable, unwritable, out of memory...
    outputExists = 15,  // an existing output, not replaced without --force
    notSmaller = 98,    // --skip-if-larger
    belowQuality = 99,  // --quality or --psnr below MIN
};

struct Job {
    std::string input;     // as named ("-": standard input)
    std::string readFrom;  // the name the library opens (standard input's file)
    std::string output;    // "-": standard output
    uint64_t inputBytes = 0;
    // Set where the job must not run, before any work.
    bool refused = false;
    // Filled in by the work.
    JobStatus status = JobStatus::failed;
    std::string message;  // the line for standard error, without the program's name
    std::string report;   // the line for --verbose
};

// Does the job with at most threads threads.
void runJob(Job& job, const QuantizeRequest& request, int threads);

}  // namespace colorquant
