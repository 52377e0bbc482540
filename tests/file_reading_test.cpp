// How the loaders meet the file system: the reasons they give, files that are not regular, files
// far larger than their headers need, and files that other programs write while they are read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "image/bmp/bmp_encode.h"
#include "image/failure.h"
#include "image/image.h"
#include "image/load_limits.h"
#include "image/picture_file.h"
#include "support/bmp_bytes.h"
#include "support/rgb.h"

using namespace colorquant;

namespace {

std::string lastReason() { return describeFailure(lastLoadFailure()); }

// A picture of one color, as the bytes of a 24-bit file.
std::vector<uint8_t> plainBmp(int32_t width, int32_t height, Pixel color) {
    return encodeBmp24(width, height, std::vector<Pixel>(static_cast<size_t>(width) * static_cast<size_t>(height), color));
}

const Image kBefore = [] {
    Image image;
    image.width = 2;
    image.height = 1;
    image.pixels = {Pixel(1, 2, 3), Pixel(4, 5, 6)};
    return image;
}();

void expectUnchanged(const Image& image) {
    EXPECT_EQ(image.width, kBefore.width);
    EXPECT_EQ(image.height, kBefore.height);
    EXPECT_EQ(colorsOf(image), colorsOf(kBefore));
}

TEST(LoadFailures, EachFailureIsToldInWordsAndLeavesThePicture) {
    TempFolder folder;
    std::vector<uint8_t> cut = plainBmp(3, 2, Pixel(9, 9, 9));
    cut.resize(cut.size() - 5);
    BmpFields zeroWidth;
    zeroWidth.width = 0;
    struct Case {
        const char* what;
        std::optional<std::vector<uint8_t>> bytes;  // nothing: the file does not exist
        const char* reason;
    };
    const Case cases[] = {
        {"missing", std::nullopt, "no such file"},
        {"empty", std::vector<uint8_t>{}, "empty file"},
        {"text", std::vector<uint8_t>(200, 'a'), "not a picture format this program reads"},
        {"cut in the rows", cut, "BMP: cut short"},
        {"cut in the header", std::vector<uint8_t>{'B', 'M', 1, 2, 3}, "BMP: cut short"},
        {"zero width", makeBmp(zeroWidth, {}), "BMP: damaged data (width 0)"},
    };
    for (const Case& c : cases) {
        const std::string path = folder.file(c.what).string();
        if (c.bytes) writeFileBytes(path, *c.bytes);
        for (auto load : {&Image::loadTrueColor, &Image::loadReduced, &Image::loadPalette}) {
            Image image = kBefore;
            EXPECT_EQ((image.*load)(path.c_str()), -1) << c.what;
            EXPECT_EQ(lastReason(), c.reason) << c.what;
            expectUnchanged(image);
        }
    }
    const std::string missingFolder = folder.file("absent/picture.bmp").string();
    Image image;
    EXPECT_EQ(image.loadTrueColor(missingFolder.c_str()), -1);
    EXPECT_EQ(lastReason(), "no such file");
    EXPECT_EQ(image.loadTrueColor(nullptr), -1);
    EXPECT_EQ(lastReason(), "no such file");

    // A success forgets the last failure.
    const std::string good = folder.file("good.bmp").string();
    writeFileBytes(good, plainBmp(3, 2, Pixel(9, 9, 9)));
    EXPECT_EQ(image.loadPalette(good.c_str()), -1);
    EXPECT_EQ(lastReason(), "stores no palette");
    EXPECT_EQ(image.loadTrueColor(good.c_str()), 0);
    EXPECT_EQ(lastLoadFailure().kind, FailureKind::none);
}

// What the child said, or nothing if it did not answer within the timeout (and was killed).
std::optional<std::string> answerOf(int readEnd, pid_t child, std::chrono::milliseconds timeout) {
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{readEnd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            return std::nullopt;
        }
        char buffer[256];
        const ssize_t got = ::read(readEnd, buffer, sizeof buffer);
        if (got <= 0) break;
        answer.append(buffer, static_cast<size_t>(got));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed with status " + std::to_string(status);
    return answer;
}

// Loads the file in a child process that runs as an unprivileged user (the tests may run as root,
// which may read anything), so that a load that blocks cannot take the test with it. The answer
// is the loader's result and its reason, or nothing if the child did not answer within a second.
std::optional<std::string> loadAsUnprivilegedChild(const std::string& path) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        ::close(pipeEnds[0]);
        constexpr uid_t kNobody = 65534;
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(3);
        }
        Image image;
        const int result = image.loadTrueColor(path.c_str());
        const std::string answer = std::to_string(result) + " " + lastReason();
        const bool written = ::write(pipeEnds[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
        ::_exit(written ? 0 : 4);
    }
    ::close(pipeEnds[1]);
    std::optional<std::string> answer = answerOf(pipeEnds[0], child, std::chrono::seconds(1));
    ::close(pipeEnds[0]);
    return answer;
}

TEST(SpecialFiles, EachFailsAtOnceWithItsReason) {
    TempFolder folder;
    // Open to the unprivileged user, as /tmp is, so that only the cases below deny it.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    const std::string fifo = folder.file("fifo.bmp").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const std::string fifoLink = folder.file("link-to-fifo.bmp").string();
    ASSERT_EQ(::symlink(fifo.c_str(), fifoLink.c_str()), 0);
    const std::string locked = folder.file("locked.bmp").string();
    writeFileBytes(locked, plainBmp(2, 2, Pixel(1, 2, 3)));
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    const std::string lockedFolder = folder.file("locked-folder").string();
    ASSERT_EQ(::mkdir(lockedFolder.c_str(), 0), 0);
    const std::string readable = folder.file("readable.bmp").string();
    writeFileBytes(readable, plainBmp(2, 2, Pixel(1, 2, 3)));
    ASSERT_EQ(::chmod(readable.c_str(), 0644), 0);

    struct Case {
        std::string path;
        const char* answer;
    };
    const Case cases[] = {
        {fifo, "-1 not a regular file"},
        {fifoLink, "-1 not a regular file"},
        {folder.path().string(), "-1 not a regular file"},
        {"/dev/zero", "-1 not a regular file"},
        {locked, "-1 permission denied"},
        {lockedFolder + "/picture.bmp", "-1 permission denied"},
        {readable, "0 no failure"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loadAsUnprivilegedChild(c.path), std::optional<std::string>(c.answer)) << c.path;
    }
}

// Bytes this process has read through read and pread so far.
std::optional<uint64_t> bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return std::nullopt;
}

// A file of size bytes that takes no room on disk: the given bytes at its start, zeros after.
void writeSparse(const std::string& path, const std::vector<uint8_t>& start, uint64_t size) {
    writeFileBytes(path, start);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

TEST(HugeFiles, OnlyWhatTheHeadersPromiseIsRead) {
    if (!bytesReadSoFar()) GTEST_SKIP() << "no /proc/self/io to count the bytes read";
    constexpr uint64_t kGiB = uint64_t{1} << 30;
    BmpFields overLimit;
    overLimit.width = 20000;
    overLimit.height = -20000;
    BmpFields atLimit;
    atLimit.width = 16384;
    atLimit.height = 16384;
    const uint64_t atLimitSize = 54 + uint64_t{16384} * 16384 * 3;
    BmpFields tinyRunLengths = palettedFields(1, 1, 8, 1, {{10, 20, 30}});
    struct Case {
        const char* what;
        std::vector<uint8_t> start;
        uint64_t size;
        const char* reason;  // empty: the file loads
    };
    const Case cases[] = {
        {"2 GiB of zeros", {}, 2 * kGiB, "not a picture format this program reads"},
        {"a header over the pixel limit", makeBmp(overLimit, {}), kGiB + 54,
         "BMP: 20000 x 20000 pixels is more than the 268435456 this program holds"},
        {"pixels at the limit, one byte short", makeBmp(atLimit, {}), atLimitSize - 1, "BMP: cut short"},
        // Zeros are ends of lines: the stream ends with the first row.
        {"a 1 x 1 run-length picture before 2 GiB", makeBmp(tinyRunLengths, {}), 2 * kGiB, ""},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        const std::string path = folder.file("huge.bmp").string();
        writeSparse(path, c.start, c.size);
        Image image = kBefore;
        const uint64_t before = *bytesReadSoFar();
        const int result = image.loadTrueColor(path.c_str());
        const uint64_t read = *bytesReadSoFar() - before;
        EXPECT_LT(read, uint64_t{1} << 20) << c.what;
        if (*c.reason == '\0') {
            EXPECT_EQ(result, 0) << c.what << ": " << lastReason();
        } else {
            EXPECT_EQ(result, -1) << c.what;
            EXPECT_EQ(lastReason(), c.reason) << c.what;
            expectUnchanged(image);
        }
    }
}

TEST(PixelLimit, ACallerMayLowerItForItsOwnThread) {
    TempFolder folder;
    const std::string small = folder.file("small.bmp").string();
    const std::string large = folder.file("large.bmp").string();
    writeFileBytes(small, plainBmp(10, 10, Pixel(1, 2, 3)));
    writeFileBytes(large, plainBmp(11, 10, Pixel(1, 2, 3)));

    setLoadPixelLimit(100);
    Image image;
    EXPECT_EQ(image.loadTrueColor(small.c_str()), 0);
    EXPECT_EQ(image.loadTrueColor(large.c_str()), -1);
    EXPECT_EQ(lastReason(), "BMP: 11 x 10 pixels is more than the 100 this program holds");
    int otherThread = -1;
    std::thread([&] { otherThread = Image().loadTrueColor(large.c_str()); }).join();
    EXPECT_EQ(otherThread, 0);

    setLoadPixelLimit(UINT64_MAX);
    EXPECT_EQ(loadPixelLimit(), kMaxPixelCount);
    EXPECT_EQ(image.loadTrueColor(large.c_str()), 0);
}

TEST(FilesBeingWritten, AFileWrittenJustBeforeItIsLoadedLoads) {
    TempFolder folder;
    const std::string path = folder.file("fresh.bmp").string();
    for (const Pixel color : {Pixel(10, 20, 30), Pixel(40, 50, 60)}) {
        writeFileBytes(path, plainBmp(64, 48, color));
        Image image;
        ASSERT_EQ(image.loadTrueColor(path.c_str()), 0) << lastReason();
        EXPECT_EQ(colorsOf(image), colorsOf([&] {
                      Image expected;
                      expected.pixels.assign(64 * 48, color);
                      return expected;
                  }()));
    }
}

// A file whose last change is too recent for its times to prove it unchanged is read a second
// time once they are old enough; later loads read it once. A settle time far longer than any
// pause between writing and loading makes the first load certain to find it too recent.
TEST(FilesBeingWritten, AFileChangedJustBeforeTheReadIsReadAgainOnceSettled) {
    if (!bytesReadSoFar()) GTEST_SKIP() << "no /proc/self/io to count the bytes read";
    TempFolder folder;
    const std::string path = folder.file("fresh.bmp").string();
    const std::vector<uint8_t> bytes = plainBmp(500, 400, Pixel(1, 2, 3));
    setLoadSettleTime(std::chrono::milliseconds(300));
    writeFileBytes(path, bytes);
    uint64_t readByLoad[2] = {};
    for (uint64_t& read : readByLoad) {
        const uint64_t before = *bytesReadSoFar();
        Image image;
        EXPECT_EQ(image.loadTrueColor(path.c_str()), 0) << lastReason();
        read = *bytesReadSoFar() - before;
    }
    setLoadSettleTime(kDefaultSettleTime);
    EXPECT_GE(readByLoad[0], 2 * bytes.size());
    EXPECT_LT(readByLoad[1], 2 * bytes.size());
}

// A file cut short by another program while it is read: the missing bytes are a failure to read,
// never a crash (the file is not mapped) nor zeros, and the changed size shows after the read.
TEST(FilesBeingWritten, AFileCutWhileItIsReadFailsToRead) {
    TempFolder folder;
    const std::string path = folder.file("cut.bmp").string();
    writeFileBytes(path, std::vector<uint8_t>(10000, 7));
    PictureFile file;
    Failure failure;
    ASSERT_FALSE((failure = file.open(path.c_str())).failed());
    ASSERT_EQ(::truncate(path.c_str(), 4000), 0);
    std::vector<uint8_t> bytes(6000);
    EXPECT_FALSE((failure = file.readAt(0, {bytes.data(), 4000})).failed());
    EXPECT_TRUE((failure = file.readAt(0, bytes)).failed());
    EXPECT_EQ(describeFailure(failure), "changed while being read");
    PictureFile::Change change = PictureFile::Change::none;
    EXPECT_FALSE(file.changeSinceStart(change).failed());
    EXPECT_EQ(change, PictureFile::Change::contents);
}

// Writes the two versions of a file over each other in place, in pieces, with pauses of random
// length between versions, until told to stop.
class InPlaceWriter {
public:
    InPlaceWriter(const std::string& path, std::vector<uint8_t> first, std::vector<uint8_t> second)
        : versions_{std::move(first), std::move(second)}, thread_([this, path] { run(path); }) {}
    ~InPlaceWriter() {
        stop_ = true;
        thread_.join();
    }

private:
    void run(const std::string& path) {
        const int fd = ::open(path.c_str(), O_WRONLY);
        std::mt19937 random(7);
        for (size_t turn = 0; !stop_ && fd >= 0; ++turn) {
            const std::vector<uint8_t>& bytes = versions_[turn % 2];
            constexpr size_t kPiece = size_t{1} << 20;
            for (size_t at = 0; at < bytes.size(); at += kPiece) {
                const size_t count = std::min(kPiece, bytes.size() - at);
                if (::pwrite(fd, bytes.data() + at, count, static_cast<off_t>(at)) != static_cast<ssize_t>(count)) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 25));
        }
        if (fd >= 0) ::close(fd);
    }

    std::vector<uint8_t> versions_[2];
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

TEST(FilesBeingWritten, AFileRewrittenWhileItIsLoadedNeverGivesAMixedPicture) {
    TempFolder folder;
    const std::string path = folder.file("rewritten.bmp").string();
    const Pixel first(200, 10, 10);
    const Pixel second(10, 10, 200);
    writeFileBytes(path, plainBmp(2000, 1500, first));
    // No reader can tell a writer paused between two pieces of a version from one that has
    // finished: the file's times only show how long ago it was last written. On a machine busy
    // enough to hold the writer back longer than the default settle time, a load would then read
    // half of each version and rightly take it as settled. A longer settle time keeps the test
    // about the reader, not about the scheduler.
    setLoadSettleTime(std::chrono::milliseconds(60));
    int failures = 0;
    {
        InPlaceWriter writer(path, plainBmp(2000, 1500, second), plainBmp(2000, 1500, first));
        // At least forty loads, and on until one has met a write (a busy machine may hold the
        // writer back for a while), within a bound.
        for (int load = 0; load < 40 || (failures == 0 && load < 2000); ++load) {
            Image image;
            if (image.loadTrueColor(path.c_str()) != 0) {
                ++failures;
                EXPECT_EQ(lastReason(), "changed while being read");
                continue;
            }
            const Pixel seen = image.pixels.front();
            const bool oneVersion = (seen == first || seen == second) &&
                                    std::all_of(image.pixels.begin(), image.pixels.end(), [&](Pixel p) { return p == seen; });
            EXPECT_TRUE(oneVersion) << "load " << load << " mixed the versions";
        }
    }
    setLoadSettleTime(kDefaultSettleTime);
    // Writes of 9 MB every few milliseconds cannot all miss two thousand loads.
    EXPECT_GT(failures, 0);
}

}  // namespace
