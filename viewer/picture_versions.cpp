#include "viewer/picture_versions.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "terminal/printable_text.h"
#include "viewer/load_messages.h"
#include "viewer/picture_folder.h"

namespace colorquant {

namespace {

std::string reasonOf(const std::string& file, const Failure& failure) {
    std::string line = loadFailureLine(file, failure);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

// "passed over b.bmp (BMP: cut short) and c.txt (not a picture this program reads)": the
// files a step through the folder could not show, so that Space says why it went past them;
// the first three by name, the rest counted.
std::string passedOverNote(const std::vector<std::pair<std::string, Failure>>& passedOver) {
    constexpr size_t kNamed = 3;
    std::vector<std::string> named;
    for (size_t i = 0; i < passedOver.size() && i < kNamed; ++i) {
        // "colorquant: NAME: REASON" as "NAME (REASON)".
        const std::string line = reasonOf(passedOver[i].first, passedOver[i].second);
        const std::string name = printableText(std::filesystem::path(passedOver[i].first).filename().string());
        const size_t reason = line.rfind(": ");
        named.push_back(name + " (" + (reason == std::string::npos ? line : line.substr(reason + 2)) + ")");
    }
    if (passedOver.size() > kNamed) named.push_back(std::to_string(passedOver.size() - kNamed) + " more files no loader reads");
    std::string note = "passed over ";
    for (size_t i = 0; i < named.size(); ++i) {
        if (i > 0) note += i + 1 == named.size() ? " and " : ", ";
        note += named[i];
    }
    return note;
}

std::string passedOverLines(const std::vector<std::pair<std::string, Failure>>& passedOver) {
    std::string lines;
    for (const auto& [file, failure] : passedOver) lines += loadFailureLine(file, failure);
    return lines;
}

void applyPieces(Version& version, std::vector<MadePiece>& pieces) {
    for (MadePiece& piece : pieces) {
        Slot& slot = version.slots[piece.kind];
        if (piece.hasPicture()) {
            slot.picture = std::move(piece.picture);
            slot.indexed = std::move(piece.indexed);
            slot.ruled = std::move(piece.ruled);
            slot.scaled = std::move(piece.scaled);
            slot.asked = Extent{};
        }
        if (piece.figures) slot.figures = std::move(*piece.figures);
    }
}

}  // namespace

PictureVersions::PictureVersions(std::string pictureFile, Hooks hooks)
    : hooks_(std::move(hooks)), pictureFile_(std::move(pictureFile)) {
    if (!hooks_.letGo) hooks_.letGo = [](Version&&) {};
    if (!hooks_.around) hooks_.around = picturesAround;
}

Version* PictureVersions::versionOf(uint64_t id) {
    if (id != 0 && shown_.id == id) return &shown_;
    if (id != 0 && incoming_.id == id) return &incoming_;
    return nullptr;
}

Extent PictureVersions::pictureExtent() const {
    const auto& plain = shown_.slots[kPlain].picture;
    return plain ? Extent{plain->width, plain->height} : Extent{};
}

void PictureVersions::drop(Version& version) {
    hooks_.letGo(std::move(version));
    version = Version{};
}

Replaced PictureVersions::replace() {
    const Replaced replaced{shown_.slots[kPlain].picture != nullptr, pictureExtent()};
    hooks_.letGo(std::move(shown_));
    shown_ = std::move(incoming_);
    incoming_ = Version{};
    pictureFile_ = shown_.file;
    failureText_.clear();
    return replaced;
}

void PictureVersions::ask(LoadAsk ask) {
    // Reloads asked for while a load runs (or its pictures wait to be shown) are one reload after it.
    if (loadRunning_ || incoming_.id != 0) {
        const bool reloadWaits =
            std::any_of(waiting_.begin(), waiting_.end(), [](const LoadAsk& waiting) { return waiting.step == 0; });
        if (ask.step != 0 || !reloadWaits) waiting_.push_back(std::move(ask));
        return;
    }
    startLoad(std::move(ask));
}

void PictureVersions::startLoad(LoadAsk ask) {
    if (ask.step != 0) {
        ask.candidates = hooks_.around(pictureFile_, ask.step > 0);
        // The shown picture itself is last: it is not a step.
        if (!ask.candidates.empty()) ask.candidates.pop_back();
        if (ask.candidates.empty()) return;
    }
    const uint64_t id = nextId_++;
    if (incoming_.id != 0) hooks_.letGo(std::move(incoming_));
    incoming_ = Version{};
    incoming_.id = id;
    incoming_.startedAt = TimingClock::now();
    incomingShownAtOnce_ = ask.newPicture || !shown_.slots[kPlain].picture;
    loadRunning_ = true;
    hooks_.startLoad(id, std::move(ask));
}

StepOutcome PictureVersions::apply(uint64_t id, PictureStep step) {
    StepOutcome outcome;
    Version* const v = versionOf(id);
    if (v == nullptr) return outcome;
    switch (step.what) {
        case PictureStep::What::read:
            if (!step.passedOver.empty()) {
                outcome.note = passedOverNote(step.passedOver);
                outcome.errorLine = passedOverLines(step.passedOver);
            }
            v->file = step.file;
            v->decodedAt = step.decodedAt;
            // Only a picture shown as it comes is timed: a reload shows once all is made.
            v->plainShownTimed = v == &incoming_ && !incomingShownAtOnce_;
            applyPieces(*v, step.pieces);
            if (v == &incoming_ && incomingShownAtOnce_) outcome.replaced = replace();
            break;
        case PictureStep::What::made: applyPieces(*v, step.pieces); break;
        case PictureStep::What::nearestDone:
            applyPieces(*v, step.pieces);
            v->palette = std::make_shared<const std::vector<Pixel>>(v->slots[kAdaptive].indexed->palette);
            v->nearestDone = true;
            loadRunning_ = false;
            break;
        case PictureStep::What::failed: {
            outcome.errorLine = loadFailureLine(step.file, step.failure);
            const std::string reason = reasonOf(step.file, step.failure);
            // Where the plain picture came and then its palette could not be made, or another
            // picture is shown, the pictures stay and the reason goes over them.
            if (shown_.id == id || shown_.slots[kPlain].picture) outcome.note = reason;
            else failureText_ = reason;
            if (incoming_.id == id) drop(incoming_);
            loadRunning_ = false;
            break;
        }
        case PictureStep::What::nothingElse:
            outcome.errorLine = passedOverLines(step.passedOver);
            // With no picture shown (a folder named at start), the reason stands in its box.
            if (!shown_.slots[kPlain].picture)
                failureText_ = step.passedOver.empty() ? "no file here to show" : passedOverNote(step.passedOver);
            else if (!step.passedOver.empty())
                outcome.note = passedOverNote(step.passedOver);
            drop(incoming_);
            loadRunning_ = false;
            break;
        case PictureStep::What::diffusionDone:
            applyPieces(*v, step.pieces);
            v->diffusing = false;
            break;
        case PictureStep::What::diffusionFailed:
            v->diffusing = false;
            outcome.diffusionFailed = true;
            outcome.note = reasonOf(v->file, Failure::outOfMemory());
            outcome.errorLine = outcome.note + "\n";
            break;
    }
    return outcome;
}

void PictureVersions::startDiffusions(bool diffusionAsked) {
    for (Version* v : {&shown_, &incoming_}) {
        if (v->id == 0 || !diffusionAsked || !v->nearestDone || v->diffusedDone() || v->diffusing || !v->palette)
            continue;
        v->diffusing = true;
        v->diffusionStartedAt = TimingClock::now();
        hooks_.startDiffusion(v->id, v->slots[kPlain].picture, v->palette);
    }
}

std::optional<Replaced> PictureVersions::replaceWhenReady(bool diffusionAsked,
                                                          const std::function<bool(const Version&)>& fitted) {
    if (incoming_.id != 0 && !incomingShownAtOnce_ && incoming_.nearestDone &&
        (!diffusionAsked || incoming_.diffusedDone()) && fitted(incoming_))
        return replace();
    return std::nullopt;
}

void PictureVersions::startWaitingLoads() {
    // The next load waits for a reload to replace the shown pictures, or one version could
    // follow another without any being shown.
    while (!loadRunning_ && incoming_.id == 0 && !waiting_.empty()) {
        LoadAsk ask = std::move(waiting_.front());
        waiting_.pop_front();
        startLoad(std::move(ask));
    }
}

}  // namespace colorquant
