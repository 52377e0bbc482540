// The window's pictures of one file, made on a work thread: the file read and decoded once, the
// reddened, reduced and adaptive pictures made from that decode (the 64-color ones as palette
// indices), their captions' figures, and on request the two 64-color pictures again by error
// diffusion. Each piece is handed on as a step the moment it is made, so that the plain picture
// can be shown before the palette is chosen; the window applies the steps to its versions
// (picture_versions.h), and tests collect the very same steps.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image/image.h"
#include "image/failure.h"
#include "viewer/callback_timing.h"
#include "viewer/indexed_picture.h"
#include "viewer/ruled_picture.h"
#include "viewer/scaled_picture.h"

namespace colorquant {

inline constexpr int kAdaptiveColors = 64;

// The pictures of one version: the plain one, the three of the quarters, and the two 64-color
// ones again by error diffusion.
enum Kind : size_t { kPlain, kReduced, kReddened, kAdaptive, kReducedDiffused, kAdaptiveDiffused, kKinds };

// One picture made, or only its figures.
struct MadePiece {
    Kind kind = kPlain;
    // The plain picture in RGB, the 64-color ones as indices, the reddened one as a rule over the
    // plain one; none where the piece is only the figures of a picture handed before.
    std::shared_ptr<const Image> picture;
    std::shared_ptr<const IndexedPicture> indexed;
    std::shared_ptr<const RuledPicture> ruled;
    std::optional<std::string> figures;  // the caption's figures, where known ("" for later)
    // Added by whoever hands the step on (the window's stand-in for its box), on the work thread.
    std::shared_ptr<const ScaledPicture> scaled;

    bool hasPicture() const { return picture || indexed || ruled; }
};

struct PictureStep {
    enum class What : uint8_t {
        read,             // the file was decoded: pieces holds the plain picture
        made,             // pieces: pictures, or figures of pictures handed before
        nearestDone,      // pieces holds the adaptive picture: all four and their figures are made
        failed,           // the file did not load, or its pictures could not be made
        nothingElse,      // a step through the folder found no other picture to show
        diffusionDone,    // pieces holds both diffused pictures
        diffusionFailed,  // out of memory while diffusing
    };
    What what = What::made;
    std::vector<MadePiece> pieces;
    std::string file;                     // read, failed: the file as named
    TimingClock::time_point decodedAt{};  // read
    Failure failure{};                    // failed
    // read, nothingElse: the candidates no loader read on the way, each with why.
    std::vector<std::pair<std::string, Failure>> passedOver;
};

using StepHand = std::function<void(PictureStep)>;

// Reads the first of candidates that loads (only the first, unless newPicture: going through a
// folder passes over files no loader reads, giving the first one's reason) and makes its
// pictures from that one decode, handing each step on as it is made: read, the reddened and the
// reduced pictures, the figures of those three, then nearestDone; failed where the file does not
// load or memory runs out, nothingElse where a new picture was asked for and none loads; the
// files passed over on the way go with read or nothingElse, each with its reason.
void readPictures(const std::vector<std::string>& candidates, bool newPicture, const StepHand& hand);

// The two 64-color pictures of plain by error diffusion, onto the reduced grid and onto the
// adaptive palette, with their figures: one diffusionDone step, or diffusionFailed.
void diffusePictures(const Image& plain, const std::vector<Pixel>& palette, const StepHand& hand);

}  // namespace colorquant
