// The viewer's 's' on real files: each picture under the first free name, made once however
// many names are taken, never over a file that is there, and under a name the folder takes
// however long the picture's own.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/temp_folder.h"
#include "viewer/picture_saving.h"

using namespace colorquant;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<const Image> smallPicture() {
    auto picture = std::make_shared<Image>();
    picture->width = 40;
    picture->height = 30;
    picture->pixels.assign(40 * 30, Pixel{10, 200, 30});
    return picture;
}

// Files made in folder since the watch began: each write makes one, its temporary file (the
// rename into place is no creation).
class Creations {
public:
    explicit Creations(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK)) {
        inotify_add_watch(fd_, folder.c_str(), IN_CREATE);
    }
    ~Creations() { ::close(fd_); }
    int count() const {
        int made = 0;
        alignas(inotify_event) char events[1 << 16];
        for (ssize_t got; (got = ::read(fd_, events, sizeof events)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                made += (event->mask & IN_CREATE) != 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return made;
    }

private:
    int fd_;
};

TEST(PictureSaving, TakenNamesAreSkippedBeforeThePictureIsWritten) {
    TempFolder folder;
    std::ofstream(folder.file("boats-plain.png")) << "taken";
    for (int number = 2; number <= 24; ++number) {
        std::ofstream(folder.file("boats-plain-" + std::to_string(number) + ".png")) << "taken";
    }
    // A dangling symbolic link takes its name too.
    fs::create_symlink("nowhere", folder.file("boats-plain-25.png"));
    const Creations creations(folder.path());
    const SaveOutcome outcome = savePictures(folder.path().string(), "photos/boats.jpg",
                                             {SavedPicture{"plain", smallPicture(), nullptr, false}});
    ASSERT_TRUE(outcome.saved) << outcome.line;
    EXPECT_EQ(outcome.line.rfind("saved boats-plain-26.png in ", 0), 0u) << outcome.line;
    // Written once, not once for every name taken.
    EXPECT_EQ(creations.count(), 1);
    std::ifstream taken(folder.file("boats-plain-24.png"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(taken), {}), "taken");
}

TEST(PictureSaving, ALongNameIsCutToFitTheFolder) {
    TempFolder folder;
    const std::string stem(250, 'x');
    const SaveOutcome outcome = savePictures(folder.path().string(), stem + ".bmp",
                                             {SavedPicture{"plain", smallPicture(), nullptr, false},
                                              SavedPicture{"adaptive-64", smallPicture(), nullptr, false}});
    ASSERT_TRUE(outcome.saved) << outcome.line;
    EXPECT_TRUE(fs::exists(folder.file(std::string(245, 'x') + "-plain.png")));
    EXPECT_TRUE(fs::exists(folder.file(std::string(239, 'x') + "-adaptive-64.png")));
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path())) ++files;
    EXPECT_EQ(files, 2u);
}

}  // namespace
