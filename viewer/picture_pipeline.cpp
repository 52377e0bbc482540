/*
 * Turns a picture file into a series of steps, each passed to the caller's function on the calling
 * thread before work goes on. readPictures decodes the first candidate that loads, and everything
 * after it reads that one shared, unchanging decode: first the rule-based and reduced pictures,
 * then the figures, then the adaptive palette, the slower results following those that can be
 * shown early. diffusePictures is a separate call that needs the plain picture and a finished
 * palette. Running out of memory while pictures are being made becomes a step of its own instead
 * of an exception.
 */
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

// Works on a copy, since the source picture is shared with steps already handed on.
template <typename Rule>
std::shared_ptr<const Image> withRule(const Image& picture, Rule rule) {
    auto copy = std::make_shared<Image>(picture);
    for (Pixel& p : copy->pixels) p = rule(p);
    return copy;
}

MadePiece rgbPiece(Kind kind, std::shared_ptr<const Image> picture) {
    MadePiece piece;
    piece.kind = kind;
    piece.picture = std::move(picture);
    return piece;
}

// Sets the figures even when they are empty: "" marks them as still to come, while rgbPiece leaves
// the optional unset.
MadePiece indexedPiece(Kind kind, std::shared_ptr<const IndexedPicture> picture, std::string figures) {
    MadePiece piece;
    piece.kind = kind;
    piece.indexed = std::move(picture);
    piece.figures = std::move(figures);
    return piece;
}

MadePiece figuresPiece(Kind kind, std::string figures) {
    MadePiece piece;
    piece.kind = kind;
    piece.figures = std::move(figures);
    return piece;
}

// The reddened picture as the plain one through its rule, made for each row read: a picture's
// worth of RGB less to hold.
std::shared_ptr<const RuledPicture> reddenedOf(std::shared_ptr<const Image> plain) {
    auto reddened = std::make_shared<RuledPicture>();
    reddened->width = plain->width;
    reddened->height = plain->height;
    // The lambda owns a share of the plain picture, so the rows stay readable for as long as the
    // ruled picture lives. The sizes are copied above, before the pointer is moved in.
    reddened->row = [plain = std::move(plain)](int64_t y, int64_t x, int64_t count, Pixel* out) {
        // Rows lie one after another without padding: at width 640, y = 2 and x = 5 start at pixel
        // 1285. Nothing is checked here, so x + count must stay within the row.
        const Pixel* const from = plain->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(plain->width) +
                                  static_cast<size_t>(x);
        for (int64_t i = 0; i < count; ++i) out[i] = reddenColor(from[i]);
    };
    return reddened;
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
        // Read straight after the failed load and kept only once, so later candidates do not
        // replace it.
        if (!failure) failure = lastLoadFailure();
        // When the file was named rather than stepped to, the candidates behind the first are not
        // tried.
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
            // An empty candidate list gives an empty file name and a default Failure, as no load
            // took place to supply a reason.
            hand(failedStep(candidates.empty() ? std::string() : candidates.front(), failure.value_or(Failure{})));
        }
        return;
    }
    recordTiming("plain-decoded", microsecondsSince(start));
    // From here the pixels are const: the read step, the reddened rule and the figures all refer
    // to this one image.
    std::shared_ptr<const Image> plainShared = std::move(plain);
    PictureStep read = stepOf(PictureStep::What::read, {rgbPiece(kPlain, plainShared)});
    read.file = file;
    read.decodedAt = TimingClock::now();
    read.passedOver = std::move(passedOver);
    hand(std::move(read));
    // One 64-color picture at a time is held in RGB, to work out its figures, and then only as
    // indices: the peak stays near three pictures' bytes.
    try {
        MadePiece reddened;
        reddened.kind = kReddened;
        reddened.ruled = reddenedOf(plainShared);
        // The braces copy the piece, so its rule is still at hand below, where the reddened
        // figures are worked out from it.
        hand(stepOf(PictureStep::What::made, {reddened}));
        std::string plainFigures, reducedFigures, reddenedFigures;
        {
            const std::shared_ptr<const Image> reduced = withRule(*plainShared, reduceColor);
            // The picture first, its figures (the blurred PSNR takes a while) after.
            hand(stepOf(PictureStep::What::made,
                        {indexedPiece(kReduced, indexedOf(*reduced, reducedGridPalette()), "")}));
            // The three jobs can overlap because each writes only its own string and they merely
            // read the pictures. The strings must be complete before the next step takes them. The
            // reddened picture is expanded to full RGB only for the length of its job.
            runTogether<3>({[&] { plainFigures = plainCaption(*plainShared); },
                            [&] { reducedFigures = mappedCaption(*reduced, *plainShared, "cut"); },
                            [&] { reddenedFigures = reddenedCaption(materialized(*reddened.ruled), *plainShared); }});
        }
        // These pieces carry a kind and text but no picture; they complete pictures handed on
        // earlier, matched by kind.
        hand(stepOf(PictureStep::What::made, {figuresPiece(kPlain, plainFigures),
                                              figuresPiece(kReduced, reducedFigures),
                                              figuresPiece(kReddened, reddenedFigures)}));
        auto adaptive = std::make_shared<IndexedPicture>();
        // A false result is reported as a picture over the pixel limit, with its sides, and ends
        // the run; the pictures handed on before are not taken back.
        if (!adaptiveIndexed(*plainShared, kAdaptiveColors, *adaptive)) {
            hand(failedStep(file, Failure::tooManyPixels("", static_cast<uint64_t>(plainShared->width),
                                                         static_cast<uint64_t>(plainShared->height), kMaxPixelCount)));
            return;
        }
        // The figures come first because the next statement moves the indices away. The expanded
        // RGB copy is a temporary that is gone once this statement ends.
        const std::string adaptiveFigures = mappedCaption(expanded(*adaptive), *plainShared, "nearest");
        hand(stepOf(PictureStep::What::nearestDone,
                    {indexedPiece(kAdaptive, std::move(adaptive), adaptiveFigures)}));
    } catch (const std::bad_alloc&) {
        // This step can follow several made steps, so whoever receives them must accept a failure
        // after part of the pictures has arrived.
        hand(failedStep(file, Failure::outOfMemory()));
    }
}

// Both pictures are gathered before anything is handed on, so the receiver gets the pair or
// neither. Each is diffused in RGB inside its own block, measured, and reduced to indices; leaving
// the block frees the RGB before the next picture is made.
void diffusePictures(const Image& plain, const std::vector<Pixel>& palette, const StepHand& hand) {
    try {
        std::vector<MadePiece> pieces;
        {
            Image reduced;
            // The diffusion is given only the pixel vector to fill, so the sides are set here;
            // mappedCaption throws if they differ from the plain picture's.
            reduced.width = plain.width;
            reduced.height = plain.height;
            diffuseOnReducedGrid(plain.pixels, plain.width, plain.height, reduced.pixels);
            std::string figures = mappedCaption(reduced, plain, "diffused");
            pieces.push_back(indexedPiece(kReducedDiffused, indexedOf(reduced, reducedGridPalette()), std::move(figures)));
        }
        {
            Image adaptive;
            adaptive.width = plain.width;
            adaptive.height = plain.height;
            diffuseErrors(plain.pixels, plain.width, plain.height, palette, adaptive.pixels);
            std::string figures = mappedCaption(adaptive, plain, "diffused");
            // The indices refer to the same palette the pixels were diffused in, so the two calls
            // must be given the same one.
            pieces.push_back(indexedPiece(kAdaptiveDiffused, indexedOf(adaptive, palette), std::move(figures)));
        }
        hand(stepOf(PictureStep::What::diffusionDone, std::move(pieces)));
    } catch (const std::bad_alloc&) {
        // Whatever was finished before memory ran out is dropped with pieces, and the step goes
        // out empty.
        hand(stepOf(PictureStep::What::diffusionFailed, {}));
    }
}

}  // namespace colorquant
