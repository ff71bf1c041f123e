#pragma once
// FITS images through cfitsio. A file is opened by its plain name, never
// through cfitsio's extended file name syntax, which can filter images,
// open URLs and run pipes: the tool picks the image itself, from the
// [NAME] or [NUMBER] after the name and nothing else.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/formats/MapFormat.h"
#include "tools/formats/MapFrames.h"
#include "tools/formats/ValueRules.h"

namespace tsq::cli {

// "map.fits[OPD]": the file and the image picked in it.
struct FitsName {
    std::string file;
    std::optional<std::string> image;  // an extension's EXTNAME, or its number (0 is the primary image)
};

// Splits a trailing [NAME] or [NUMBER] off a FITS file's name; a name
// without one is the file itself. Nothing for any other bracket form, which
// the tool refuses.
std::optional<FitsName> SplitFitsName(const std::string& path);

// The image's frames (a 2-d image is one, the planes of a 3-d cube are
// each one) and its layout, read frame by frame as they are asked for. An
// integer image's BLANK is no data and its BSCALE and BZERO apply exactly:
// whole values for the unsigned conventions, real ones otherwise. Without a
// picked image, the primary one, or the first image extension when the
// primary holds none. Throws ToolError (input or output) naming `path`.
struct FitsInput {
    std::unique_ptr<MapFrames> frames;
    FitsLayout layout;
};
FitsInput OpenFitsImage(const std::string& path, const ValueRules& rules);

// A FITS file of `frames` as one primary image (a cube when `stack`) in
// `format`'s layout, which must hold every value (KeepOrWiden); no data is
// BLANK in an integer image, NaN in a float one. The input's BUNIT and
// WAVELEN cards are carried over and `history` added as HISTORY cards.
std::string EncodeFits(const std::vector<const MapValues*>& frames, bool stack, const MapFormat& format,
                       const std::string& history);

}  // namespace tsq::cli
