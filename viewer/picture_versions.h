// The versions of the file the window holds, apart from GLUT and from threads: the one shown,
// one being made, and the loads asked for meanwhile. Keys ask for loads, the pipeline's steps
// (picture_pipeline.h) fill a version in, and after every step and key the window asks what the
// state now calls for: diffusion, the replacement of the shown version, the next load. What is
// to run on a work thread goes out through hooks, so that tests can walk the steps one by one.
//
// The rules: a step for a version that is neither shown nor coming is dropped; a reload of the
// shown file is made whole before it replaces the shown one, so that every frame shows the
// pictures of one version; a new picture (another file, or the first) is shown as it comes; while
// a load runs or its pictures wait, at most one reload waits, and every step through the folder
// waits in turn.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "viewer/picture_pipeline.h"
#include "viewer/shown_pictures.h"

namespace colorquant {

// What a load is asked for: the file again, or the first readable one of a list (the folder's).
struct LoadAsk {
    std::vector<std::string> candidates;
    bool newPicture = false;  // another file: shown as it comes, and the view refits for its size
    // A step through the folder (+1 or -1): its candidates are worked out when it starts, from
    // the picture the steps before it reached.
    int step = 0;
};

// The shown version was replaced: what it was, for the view to refit where the size changed.
struct Replaced {
    bool hadPicture = false;
    Extent before{};
};

// What a step leaves for the window to do.
struct StepOutcome {
    std::optional<Replaced> replaced;
    std::string errorLine;  // for standard error, with its newline
    std::string note;       // a line over the pictures
    bool diffusionFailed = false;
};

class PictureVersions {
public:
    struct Hooks {
        std::function<void(uint64_t id, LoadAsk ask)> startLoad;
        std::function<void(uint64_t id, std::shared_ptr<const Image> plain,
                           std::shared_ptr<const std::vector<Pixel>> palette)>
            startDiffusion;
        // A version let go of; by default at once.
        std::function<void(Version&& version)> letGo;
        // The candidates of a step through the folder; picturesAround by default.
        std::function<std::vector<std::string>(const std::string& file, bool forward)> around;
    };

    PictureVersions(std::string pictureFile, Hooks hooks);

    const Version& shown() const { return shown_; }
    const Version& incoming() const { return incoming_; }
    // The version of that id, shown or coming; null for any other. The window keeps the fitted
    // copies of its slots.
    Version* versionOf(uint64_t id);
    // The file shown, or asked for first.
    const std::string& pictureFile() const { return pictureFile_; }
    // Why the picture could not be read, while no picture is shown.
    const std::string& failureText() const { return failureText_; }
    bool loadRunning() const { return loadRunning_; }
    Extent pictureExtent() const;

    // 'i' (the file again), Space and BackSpace (a step through the folder), and the start.
    void ask(LoadAsk ask);
    void reload() { ask(LoadAsk{{pictureFile_}, false, 0}); }
    void stepThroughFolder(bool forward) { ask(LoadAsk{{}, true, forward ? 1 : -1}); }

    // A step the pipeline handed for version id.
    StepOutcome apply(uint64_t id, PictureStep step);

    // After every step and key, in this order. Diffusion for each version that has its
    // palette and lacks its diffused pictures, where they are asked for.
    void startDiffusions(bool diffusionAsked);
    // The reload replaces the shown version once all its pictures are made, diffused ones too
    // where asked, and fitted says its shown pictures have their fitted copies.
    std::optional<Replaced> replaceWhenReady(bool diffusionAsked, const std::function<bool(const Version&)>& fitted);
    // The loads that wait, once no load runs and no reload waits to replace the shown version.
    void startWaitingLoads();

private:
    void startLoad(LoadAsk ask);
    Replaced replace();
    void drop(Version& version);

    Hooks hooks_;
    std::string pictureFile_;
    Version shown_;
    Version incoming_;
    bool incomingShownAtOnce_ = false;
    bool loadRunning_ = false;
    std::deque<LoadAsk> waiting_;
    std::string failureText_;
    uint64_t nextId_ = 1;
};

}  // namespace colorquant
