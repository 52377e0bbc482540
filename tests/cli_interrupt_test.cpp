// colorquant-quantize stopped by SIGINT or SIGTERM while it writes: it ends by that signal and
// leaves the folder as it found it, with no hidden partial file and the input as it was, even
// when the output was to replace the input. The program is held in its fsync (the file's bytes
// written, not yet renamed) by a library loaded into it, so that the signal lands mid-write.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/picture_writers.h"
#include "support/temp_folder.h"

extern char** environ;

using namespace colorquant;
namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(file), {});
    }
    return files;
}

bool temporaryIn(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.front() == '.' && name.ends_with(".tmp")) return true;
    }
    return false;
}

Bytes gradientPng() {
    PngLayout layout;
    layout.width = 200;
    layout.height = 150;
    for (int32_t y = 0; y < layout.height; ++y)
        for (int32_t x = 0; x < layout.width; ++x)
            for (const int32_t value : {x, y, x + y}) layout.samples.push_back(static_cast<uint16_t>(value % 256));
    return encodePng(layout);
}

struct Interruption {
    const char* name;
    int signal;
    std::vector<std::string> arguments;
};

class Interrupted : public ::testing::TestWithParam<Interruption> {};

TEST_P(Interrupted, EndsByTheSignalAndLeavesTheFolderAsItWas) {
    const Interruption& c = GetParam();
    TempFolder folder;
    ASSERT_TRUE(writeFileBytes(folder.file("photo.png"), gradientPng()));
    const auto before = contents(folder.path());

    std::vector<std::string> environment{"LD_PRELOAD=" COLORQUANT_STALLED_FSYNC};
    const char* asan = std::getenv("ASAN_OPTIONS");
    // A sanitized program would refuse a library loaded ahead of its runtime.
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{COLORQUANT_QUANTIZE_BINARY, "--colors", "16"};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // In the folder, so that the program writes there by relative names, as a user's would.
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_addchdir_np(&streams, folder.path().c_str());
    posix_spawn_file_actions_addopen(&streams, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&streams, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, argv[0], &streams, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&streams);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!temporaryIn(folder.path()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const bool caught = temporaryIn(folder.path());
    ::kill(child, caught ? c.signal : SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(caught) << "the program never began to write";
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(contents(folder.path()), before);
}

const Interruption kInterruptions[] = {
    {"SIGINT", SIGINT, {"photo.png"}},
    {"SIGTERM", SIGTERM, {"photo.png", "-o", "out.png"}},
    {"SIGTERM_replacing_the_input", SIGTERM, {"--force", "-o", "photo.png", "photo.png"}},
};

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, ::testing::ValuesIn(kInterruptions),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
