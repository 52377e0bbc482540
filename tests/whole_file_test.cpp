// Files written whole under any name the folder takes, replacing another without opening it to
// more eyes than it was, and leaving no temporary file behind when the program is stopped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/png_write/unfinished_files.h"
#include "image/png_write/whole_file.h"
#include "support/temp_folder.h"

using namespace colorquant;
namespace fs = std::filesystem;

namespace {

const std::vector<uint8_t> kBytes{'n', 'e', 'w', ' ', 'b', 'y', 't', 'e', 's'};

std::vector<uint8_t> bytesOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A name of exactly `bytes` bytes ending in ".png", its start in two-byte UTF-8 letters so that
// a name cut short for the temporary file is cut between them.
std::string nameOf(size_t bytes) {
    std::string name;
    while (name.size() + 2 <= bytes - 4) name += "\xC3\xA9";  // é
    while (name.size() < bytes - 4) name += 'x';
    return name + ".png";
}

TEST(WholeFile, EveryNameTheFolderTakesIsWrittenAndReplaced) {
    TempFolder folder;
    for (const size_t length : {size_t{5}, size_t{235}, size_t{236}, size_t{250}, size_t{254}, size_t{255}}) {
        const std::string path = folder.file(nameOf(length)).string();
        Failure failure = writeWholeFile(path, kBytes, false);
        ASSERT_FALSE(failure.failed()) << length << ": " << failure.detail;
        failure = writeWholeFile(path, kBytes, true);
        ASSERT_FALSE(failure.failed()) << length << ": " << failure.detail;
        EXPECT_EQ(bytesOf(path), kBytes) << length;
    }
    EXPECT_EQ(namesIn(folder.path()).size(), 6u);  // no temporary file left beside them

    const Failure failure = writeWholeFile(folder.file(nameOf(256)).string(), kBytes, false);
    EXPECT_TRUE(failure.failed());
    EXPECT_EQ(failure.systemError, ENAMETOOLONG);
    EXPECT_EQ(namesIn(folder.path()).size(), 6u);
}

// Modes of private, shared and odd files, and an owner and group that are not the writer's.
TEST(WholeFile, AReplacedFileKeepsItsModeAndOwner) {
    TempFolder folder;
    struct Case {
        mode_t mode;
        bool otherOwner;
    };
    for (const Case c : {Case{0600, false}, Case{0640, false}, Case{0755, false}, Case{0400, false}, Case{0604, true}}) {
        const fs::path path = folder.file("kept.png");
        {
            std::ofstream old(path, std::ios::binary);
            old << "old";
        }
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const bool chowned = c.otherOwner && ::chown(path.c_str(), 65534, 65534) == 0;
        if (c.otherOwner && !chowned) {
            ADD_FAILURE() << "cannot give the file to another owner (not root?)";
            continue;
        }
        const Failure failure = writeWholeFile(path.string(), kBytes, true);
        ASSERT_FALSE(failure.failed()) << failure.detail;
        struct stat replaced {};
        ASSERT_EQ(::stat(path.c_str(), &replaced), 0);
        EXPECT_EQ(replaced.st_mode & 07777, c.mode) << std::oct << c.mode;
        EXPECT_EQ(replaced.st_uid, chowned ? 65534u : ::geteuid());
        EXPECT_EQ(replaced.st_gid, chowned ? 65534u : ::getegid());
        EXPECT_EQ(bytesOf(path), kBytes);
        fs::remove(path);
    }
    // A new file has the mode of any new file: 0666 less the umask.
    const mode_t mask = ::umask(022);
    ASSERT_FALSE(writeWholeFile(folder.file("new.png").string(), kBytes, false).failed());
    ::umask(mask);
    struct stat made {};
    ASSERT_EQ(::stat(folder.file("new.png").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0644u);
}

// What a signal handler does: every temporary still registered is removed, nothing else. (The
// two slots it takes stay taken for the rest of this process, as they would in a program that
// ends after the handler.)
TEST(UnfinishedFiles, TheHandlerRemovesEveryRegisteredFileAndNoOther) {
    TempFolder folder;
    const auto make = [&](const char* name) {
        std::ofstream(folder.file(name)) << "part";
        return folder.file(name).string();
    };
    const std::string first = make(".a.png.1.tmp");
    const std::string second = make(".b.png.2.tmp");
    const std::string done = make(".c.png.3.tmp");
    make("other.png");
    {
        UnfinishedFile finished(done.c_str());
    }
    UnfinishedFile a(first.c_str());
    UnfinishedFile b(second.c_str());
    removeUnfinishedFiles();
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{".c.png.3.tmp", "other.png"}));
}

}  // namespace
