// The window's versions of the file and its queue of loads, walked step by step as the work
// threads would hand the steps, with no window and no thread: which load starts when, which
// version a step lands in, and when a reload replaces the shown pictures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "viewer/picture_versions.h"

using namespace colorquant;

namespace {

using What = PictureStep::What;

// Every pixel has the same color, so two pictures made here differ in nothing but their size and
// their address. The tests tell versions apart by those, never by what the pixels hold.
std::shared_ptr<const Image> pictureOf(int32_t width, int32_t height) {
    auto picture = std::make_shared<Image>();
    picture->width = width;
    picture->height = height;
    picture->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), Pixel(10, 20, 30));
    return picture;
}

// All indices are 0 and the palette has one color, so every index is within the palette at any
// size.
std::shared_ptr<const IndexedPicture> indexedOf(int32_t width, int32_t height) {
    auto picture = std::make_shared<IndexedPicture>();
    picture->width = width;
    picture->height = height;
    picture->indices.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    picture->palette = {Pixel(10, 20, 30)};
    return picture;
}

// A piece carries a picture or an indexed picture, and the callers pass nullptr for the other. The
// scaled copy is an empty object rather than null, and the figures are set, to an empty text, for
// indexed pieces alone.
MadePiece piece(Kind kind, std::shared_ptr<const Image> picture, std::shared_ptr<const IndexedPicture> indexed) {
    MadePiece made;
    made.kind = kind;
    made.picture = std::move(picture);
    made.indexed = std::move(indexed);
    made.scaled = std::make_shared<ScaledPicture>();
    if (made.indexed) made.figures = "";
    return made;
}

// With no pieces given this makes a bare step, as the failure and nothing-else steps are. The file
// stays empty unless the caller fills it in.
PictureStep stepOf(What what, std::vector<MadePiece> pieces = {}) {
    PictureStep step;
    step.what = what;
    step.pieces = std::move(pieces);
    return step;
}

// Stands in for the window and its work threads. The hooks only write down what versions_ asks
// for, and a test then plays the worker by handing steps back to apply under the id the hook was
// given. Nothing moves forward between two calls, so each state can be checked before the next
// step.
class PictureVersionsTest : public testing::Test {
protected:
    // One call of the load hook. The id is chosen by versions_, so a test must take it from here
    // to address its steps.
    struct Started {
        uint64_t id;
        LoadAsk ask;
    };

    PictureVersions versions_{"ash1.bmp", PictureVersions::Hooks{
                                              [this](uint64_t id, LoadAsk ask) { loads_.push_back({id, std::move(ask)}); },
                                              [this](uint64_t id, std::shared_ptr<const Image>,
                                                     std::shared_ptr<const std::vector<Pixel>>) { diffusions_.push_back(id); },
                                              [this](Version&&) { ++letGo_; },
                                              [this](const std::string& file, bool forward) {
                                                  // The sign keeps the direction next to the file the
                                                  // step set out from: "+ash1.bmp" is a step forward
                                                  // from ash1.bmp.
                                                  around_.push_back((forward ? "+" : "-") + file);
                                                  // The folder of the picture: two others, then itself.
                                                  return std::vector<std::string>{forward ? "next.bmp" : "before.bmp",
                                                                                  "other.bmp", file};
                                              }}};
    // In the order the loads started, so loads_[n] is the load started after n others. The size
    // staying the same shows that a request was queued or dropped.
    std::vector<Started> loads_;
    std::vector<uint64_t> diffusions_;
    std::vector<std::string> around_;
    int letGo_ = 0;

    // The steps of a whole load of a picture of that size, as the pipeline hands them.
    void finishLoad(uint64_t id, const std::string& file, int32_t width = 4, int32_t height = 3) {
        // The read step comes first, since it brings the plain picture and names the file that was
        // in fact read, which may be any of the candidates.
        PictureStep read = stepOf(What::read, {piece(kPlain, pictureOf(width, height), nullptr)});
        read.file = file;
        // Only the outcome of the read step is kept. A version that may show as it comes replaces
        // the shown one at this step, while a reload reports no replacement here.
        lastOutcome_ = versions_.apply(id, std::move(read));
        versions_.apply(id, stepOf(What::made, {piece(kReddened, pictureOf(width, height), nullptr)}));
        versions_.apply(id, stepOf(What::made, {piece(kReduced, nullptr, indexedOf(width, height))}));
        versions_.apply(id, stepOf(What::nearestDone, {piece(kAdaptive, nullptr, indexedOf(width, height))}));
    }
    // The fitted copies are always reported ready, so what remains to decide the answer is whether
    // the incoming version's pictures are made, the diffused ones too if diffusionAsked.
    std::optional<Replaced> replaceWhenFitted(bool diffusionAsked = false) {
        return versions_.replaceWhenReady(diffusionAsked, [](const Version&) { return true; });
    }
    StepOutcome lastOutcome_;
};

TEST_F(PictureVersionsTest, TheFirstPictureShowsAsItComesAndAReloadOnlyWhenWhole) {
    versions_.reload();
    ASSERT_EQ(loads_.size(), 1u);
    EXPECT_EQ(loads_[0].ask.candidates, std::vector<std::string>{"ash1.bmp"});
    const uint64_t first = loads_[0].id;
    finishLoad(first, "ash1.bmp");
    ASSERT_TRUE(lastOutcome_.replaced) << "the plain picture is shown the moment it is read";
    EXPECT_FALSE(lastOutcome_.replaced->hadPicture);
    EXPECT_EQ(versions_.shown().id, first);
    EXPECT_TRUE(versions_.shown().nearestDone);
    EXPECT_FALSE(versions_.loadRunning());

    versions_.reload();
    ASSERT_EQ(loads_.size(), 2u);
    const uint64_t second = loads_[1].id;
    // One pixel wider than the first load's 4 x 3, so that the extents checked below tell the old
    // version from the new.
    finishLoad(second, "ash1.bmp", 5, 3);
    EXPECT_FALSE(lastOutcome_.replaced);
    EXPECT_EQ(versions_.shown().id, first) << "a reload waits until all its pictures are made";
    EXPECT_FALSE(versions_.replaceWhenReady(false, [](const Version&) { return false; }))
        << "nor before its fitted copies";
    EXPECT_FALSE(replaceWhenFitted(true)) << "nor before its diffused pictures, where they are asked for";
    // Counted from here, so that the check covers this one replacement and not what was let go of
    // earlier.
    const int letGoBefore = letGo_;
    const std::optional<Replaced> replaced = replaceWhenFitted();
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(replaced->hadPicture);
    EXPECT_EQ(replaced->before, (Extent{4, 3}));
    EXPECT_EQ(versions_.shown().id, second);
    EXPECT_EQ(versions_.pictureExtent(), (Extent{5, 3}));
    // An id of 0 means that no version is held in that place.
    EXPECT_EQ(versions_.incoming().id, 0u);
    EXPECT_EQ(letGo_, letGoBefore + 1) << "the version replaced is let go of";
}

TEST_F(PictureVersionsTest, StepsOfAVersionNoLongerHeldAreDropped) {
    versions_.reload();
    const uint64_t first = loads_[0].id;
    finishLoad(first, "ash1.bmp");
    versions_.startDiffusions(true);
    ASSERT_EQ(diffusions_, std::vector<uint64_t>{first});
    versions_.startDiffusions(true);
    EXPECT_EQ(diffusions_.size(), 1u) << "one diffusion at a time for a version";

    // 'i' while the shown version diffuses: the reload is made, diffused too, and replaces it.
    versions_.reload();
    const uint64_t second = loads_[1].id;
    finishLoad(second, "ash1.bmp");
    versions_.startDiffusions(true);
    // The shown version is still diffusing and is not asked again, so this call adds the incoming
    // one alone.
    ASSERT_EQ(diffusions_, (std::vector<uint64_t>{first, second}));
    // Kept for the check after the late step. Shared pointers compare by address, so the late
    // step's picture, equal in every index, would still be noticed if it took this one's place.
    const auto diffused = indexedOf(4, 3);
    versions_.apply(second, stepOf(What::diffusionDone, {piece(kReducedDiffused, nullptr, diffused),
                                                          piece(kAdaptiveDiffused, nullptr, indexedOf(4, 3))}));
    ASSERT_TRUE(replaceWhenFitted(true));

    // The old version's diffusion ends late: it lands nowhere.
    const StepOutcome late = versions_.apply(
        first, stepOf(What::diffusionDone,
                      {piece(kReducedDiffused, nullptr, indexedOf(4, 3)), piece(kAdaptiveDiffused, nullptr, indexedOf(4, 3))}));
    EXPECT_FALSE(late.replaced);
    EXPECT_EQ(versions_.shown().id, second);
    EXPECT_EQ(versions_.shown().slots[kReducedDiffused].indexed, diffused);
    EXPECT_EQ(versions_.versionOf(first), nullptr);
    // An empty place has the id 0, yet looking up 0 must not find it.
    EXPECT_EQ(versions_.versionOf(0), nullptr);
}

// Six requests made during the first load come down to three more loads: one reload, the step
// forward and the step back. The three reloads in a row and the one after the steps all count as
// one.
TEST_F(PictureVersionsTest, LoadsAskedForMeanwhileWaitInTurnWithOneReload) {
    versions_.reload();
    const uint64_t first = loads_[0].id;
    // While the first load runs: three reloads, Space, BackSpace, a reload.
    versions_.reload();
    versions_.reload();
    versions_.reload();
    versions_.stepThroughFolder(true);
    versions_.stepThroughFolder(false);
    versions_.reload();
    EXPECT_EQ(loads_.size(), 1u);
    finishLoad(first, "ash1.bmp");
    versions_.startWaitingLoads();

    // The one reload, then each step from the picture the one before reached.
    ASSERT_EQ(loads_.size(), 2u);
    EXPECT_EQ(loads_[1].ask.candidates, std::vector<std::string>{"ash1.bmp"});
    EXPECT_FALSE(loads_[1].ask.newPicture);
    finishLoad(loads_[1].id, "ash1.bmp");
    versions_.startWaitingLoads();
    EXPECT_EQ(loads_.size(), 2u) << "the next load waits for the reload to replace the shown pictures";
    // The reload has to take its place first, as the step that follows sets out from the shown
    // picture's file.
    ASSERT_TRUE(replaceWhenFitted());
    versions_.startWaitingLoads();

    ASSERT_EQ(loads_.size(), 3u);
    EXPECT_EQ(around_, std::vector<std::string>{"+ash1.bmp"});
    EXPECT_EQ(loads_[2].ask.candidates, (std::vector<std::string>{"next.bmp", "other.bmp"})) << "the picture itself is no step";
    EXPECT_TRUE(loads_[2].ask.newPicture);
    // The load reports the second of its two candidates, so the step back must start from
    // other.bmp and not from next.bmp, the first one tried.
    finishLoad(loads_[2].id, "other.bmp");
    EXPECT_TRUE(lastOutcome_.replaced) << "a new picture shows as it comes";
    EXPECT_EQ(versions_.pictureFile(), "other.bmp");
    versions_.startWaitingLoads();

    ASSERT_EQ(loads_.size(), 4u);
    EXPECT_EQ(around_, (std::vector<std::string>{"+ash1.bmp", "-other.bmp"}));
    // For other.bmp the hook lists before.bmp, other.bmp and other.bmp again, the last being the
    // picture itself. Two names are expected, so one entry is left out and not every entry of that
    // name.
    EXPECT_EQ(loads_[3].ask.candidates, (std::vector<std::string>{"before.bmp", "other.bmp"}));
    finishLoad(loads_[3].id, "before.bmp");
    versions_.startWaitingLoads();
    EXPECT_EQ(loads_.size(), 4u) << "the last reload was one with the one that waited";
}

TEST_F(PictureVersionsTest, AFailedLoadSaysWhyWhereThePicturesAllowIt) {
    versions_.reload();
    // Passed to apply as a copy both times, so the same failure serves a load with no picture
    // shown and, further down, one with a picture shown.
    PictureStep failed = stepOf(What::failed);
    failed.file = "ash1.bmp";
    failed.failure = Failure::truncated("BMP");
    StepOutcome outcome = versions_.apply(loads_[0].id, failed);
    EXPECT_EQ(outcome.errorLine, "colorquant: ash1.bmp: BMP: cut short\n");
    EXPECT_EQ(versions_.failureText(), "colorquant: ash1.bmp: BMP: cut short") << "in the empty plain box";
    // With no picture to cover, the reason stands in the box and is not repeated as a note.
    EXPECT_EQ(outcome.note, "");
    EXPECT_FALSE(versions_.loadRunning());

    versions_.reload();
    finishLoad(loads_[1].id, "ash1.bmp");
    EXPECT_EQ(versions_.failureText(), "") << "a picture shown takes the reason's place";
    versions_.reload();
    outcome = versions_.apply(loads_[2].id, failed);
    EXPECT_EQ(outcome.note, "colorquant: ash1.bmp: BMP: cut short") << "over the pictures, which stay";
    EXPECT_EQ(versions_.shown().id, loads_[1].id);
    EXPECT_EQ(versions_.incoming().id, 0u);

    // Out of memory while diffusing: the shown pictures stay, and the window is told.
    versions_.startDiffusions(true);
    // This step names no file, so the name in the note has to come from the version the id belongs
    // to.
    outcome = versions_.apply(loads_[1].id, stepOf(What::diffusionFailed));
    EXPECT_TRUE(outcome.diffusionFailed);
    EXPECT_EQ(outcome.note, "colorquant: ash1.bmp: out of memory");
    EXPECT_FALSE(versions_.shown().diffusing);
}

TEST_F(PictureVersionsTest, AStepWithNothingElseToShowKeepsThePicture) {
    versions_.reload();
    finishLoad(loads_[0].id, "ash1.bmp");
    versions_.stepThroughFolder(true);
    ASSERT_EQ(loads_.size(), 2u);
    // The step ends the load without a picture: the incoming version is dropped and no replacement
    // is needed before the next load may start.
    versions_.apply(loads_[1].id, stepOf(What::nothingElse));
    EXPECT_EQ(versions_.shown().id, loads_[0].id);
    EXPECT_EQ(versions_.incoming().id, 0u);
    EXPECT_FALSE(versions_.loadRunning());
    versions_.reload();
    // The reload started at once, without a call to startWaitingLoads, which shows that no load
    // was still counted as running.
    EXPECT_EQ(loads_.size(), 3u) << "the queue is free again";
}

}  // namespace
