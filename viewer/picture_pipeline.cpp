#include "viewer/picture_pipeline.h"

#include <new>
#include <utility>

#include "image/pixel_limit.h"
#include "image/pixel_rules.h"
#include "image/quantize/error_diffusion.h"  // views diffused in a palette given, which the face does not take
#include "viewer/adaptive_indexed.h"
#include "viewer/picture_captions.h"
#include "viewer/run_together.h"

namespace colorquant {

namespace {

template <typename Rule>
std::shared_ptr<const Image> withRule(const Image& picture, Rule rule) {
    auto copy = std::make_shared<Image>(picture);
    for (Pixel& p : copy->pixels) p = rule(p);
    return copy;
}

PictureStep stepOf(PictureStep::What what, std::vector<MadePiece> pieces) {
    PictureStep step;
    step.what = what;
    step.pieces = std::move(pieces);
    return step;
}

PictureStep failedStep(const std::string& file, const Failure& failure) {
    PictureStep step;
    step.what = PictureStep::What::failed;
    step.file = file;
    step.failure = failure;
    return step;
}

}  // namespace

void readPictures(const std::vector<std::string>& candidates, bool newPicture, const StepHand& hand) {
    const TimingClock::time_point start = TimingClock::now();
    auto plain = std::make_shared<Image>();
    std::string file;
    // Going through a folder, files no loader reads are passed over; the reason given is the
    // first file's.
    std::optional<Failure> failure;
    std::vector<std::pair<std::string, Failure>> passedOver;
    for (const std::string& candidate : candidates) {
        if (plain->loadTrueColor(candidate.c_str()) == 0) {
            file = candidate;
            break;
        }
        if (!failure) failure = lastLoadFailure();
        if (!newPicture) break;
        passedOver.emplace_back(candidate, lastLoadFailure());
    }
    if (file.empty()) {
        if (newPicture) {
            // No other picture to go to: the shown one stays, as in a folder of one picture.
            PictureStep none = stepOf(PictureStep::What::nothingElse, {});
            none.passedOver = std::move(passedOver);
            hand(std::move(none));
        } else {
            hand(failedStep(candidates.empty() ? std::string() : candidates.front(), failure.value_or(Failure{})));
        }
        return;
    }
    recordTiming("plain-decoded", microsecondsSince(start));
    std::shared_ptr<const Image> plainShared = std::move(plain);
    PictureStep read = stepOf(PictureStep::What::read, {MadePiece{kPlain, plainShared, nullptr, std::nullopt, nullptr}});
    read.file = file;
    read.decodedAt = TimingClock::now();
    read.passedOver = std::move(passedOver);
    hand(std::move(read));
    // One 64-color picture at a time is held in RGB, to work out its figures, and then only as
    // indices: the peak stays near three pictures' bytes.
    try {
        const std::shared_ptr<const Image> reddened = withRule(*plainShared, reddenColor);
        hand(stepOf(PictureStep::What::made, {MadePiece{kReddened, reddened, nullptr, std::nullopt, nullptr}}));
        std::string plainFigures, reducedFigures, reddenedFigures;
        {
            const std::shared_ptr<const Image> reduced = withRule(*plainShared, reduceColor);
            // The picture first, its figures (the blurred PSNR takes a while) after.
            hand(stepOf(PictureStep::What::made,
                        {MadePiece{kReduced, nullptr, indexedOf(*reduced, reducedGridPalette()), "", nullptr}}));
            runTogether<3>({[&] { plainFigures = plainCaption(*plainShared); },
                            [&] { reducedFigures = mappedCaption(*reduced, *plainShared, "cut"); },
                            [&] { reddenedFigures = reddenedCaption(*reddened, *plainShared); }});
        }
        hand(stepOf(PictureStep::What::made, {MadePiece{kPlain, nullptr, nullptr, plainFigures, nullptr},
                                              MadePiece{kReduced, nullptr, nullptr, reducedFigures, nullptr},
                                              MadePiece{kReddened, nullptr, nullptr, reddenedFigures, nullptr}}));
        auto adaptive = std::make_shared<IndexedPicture>();
        if (!adaptiveIndexed(*plainShared, kAdaptiveColors, *adaptive)) {
            hand(failedStep(file, Failure::tooManyPixels("", static_cast<uint64_t>(plainShared->width),
                                                         static_cast<uint64_t>(plainShared->height), kMaxPixelCount)));
            return;
        }
        const std::string adaptiveFigures = mappedCaption(expanded(*adaptive), *plainShared, "nearest");
        hand(stepOf(PictureStep::What::nearestDone,
                    {MadePiece{kAdaptive, nullptr, std::move(adaptive), adaptiveFigures, nullptr}}));
    } catch (const std::bad_alloc&) {
        hand(failedStep(file, Failure::outOfMemory()));
    }
}

void diffusePictures(const Image& plain, const std::vector<Pixel>& palette, const StepHand& hand) {
    try {
        std::vector<MadePiece> pieces;
        {
            Image reduced;
            reduced.width = plain.width;
            reduced.height = plain.height;
            diffuseOnReducedGrid(plain.pixels, plain.width, plain.height, reduced.pixels);
            pieces.push_back(MadePiece{kReducedDiffused, nullptr, indexedOf(reduced, reducedGridPalette()),
                                       mappedCaption(reduced, plain, "diffused"), nullptr});
        }
        {
            Image adaptive;
            adaptive.width = plain.width;
            adaptive.height = plain.height;
            diffuseErrors(plain.pixels, plain.width, plain.height, palette, adaptive.pixels);
            pieces.push_back(MadePiece{kAdaptiveDiffused, nullptr, indexedOf(adaptive, palette),
                                       mappedCaption(adaptive, plain, "diffused"), nullptr});
        }
        hand(stepOf(PictureStep::What::diffusionDone, std::move(pieces)));
    } catch (const std::bad_alloc&) {
        hand(stepOf(PictureStep::What::diffusionFailed, {}));
    }
}

}  // namespace colorquant
