/*
 * Opens a FITS map or stack for reading frame by frame, and encodes frames as a FITS file in
 * memory. OpenFitsImage splits the bracketed pick off the path, moves cfitsio to that image, reads
 * its scaling and shape and hands them to a FitsFrames. That object serves the workers in one of
 * two ways: pread on its own descriptor for uncompressed images, or cfitsio's single handle under
 * a mutex for compressed ones. Both ways yield stored values, which Frame turns into physical
 * ones. EncodeFits goes the opposite way from the same FitsLayout, so an image can be written with
 * the scaling, blank and cards it was read with.
 */
#include "tools/files/FitsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <fitsio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "tools/errors/ToolError.h"
#include "tools/files/PathNames.h"
#include "tools/formats/ElementCodec.h"
#include "tools/formats/MalformedInput.h"
#include "tools/formats/MessageQuoting.h"

namespace tsq::cli {
namespace {

// cfitsio's text for a status, in the tool's lower case.
std::string StatusText(int status) {
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    std::string message = text;
    if (!message.empty()) message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    return message;
}

[[noreturn]] void ThrowFits(const std::string& path, const std::string& what, int status) {
    throw ToolError(ExitCode::InputOutput, path, what + ": " + StatusText(status));
}

// An open file, closed with its owner.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }
    // The old descriptor goes to `other`, whose destructor closes it.
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        std::swap(descriptor_, other.descriptor_);
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    int Get() const { return descriptor_; }

private:
    int descriptor_ = -1;
};

struct FitsCloser {
    void operator()(fitsfile* file) const {
        // A deleter has no way to report a failed close, so the status is dropped.
        int status = 0;
        fits_close_file(file, &status);
    }
};
using FitsHandle = std::unique_ptr<fitsfile, FitsCloser>;

// Names of images: letters, digits and a few marks, as EXTNAME values are.
bool IsImageName(const std::string& text) {
    if (text.empty() || text.size() > 68) return false;
    for (const char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
    return true;
}

bool IsNumber(const std::string& text) {
    // Four digits keep atoi and the added 1 within int. A longer run such as \"12345\" still
    // passes IsImageName and is looked up as a name.
    if (text.empty() || text.size() > 4) return false;
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

int HduType(fitsfile* file, int& status) {
    int type = ANY_HDU;
    fits_get_hdu_type(file, &type, &status);
    return type;
}

int ImageAxes(fitsfile* file, int& status) {
    int axes = 0;
    fits_get_img_dim(file, &axes, &status);
    return axes;
}

// Moves to the picked image, or to the first that holds one.
void MoveToImage(fitsfile* file, const FitsName& name, const std::string& path) {
    int status = 0;
    // Extensions are numbered from 0 for the primary image, cfitsio's HDUs from 1: [2] moves to
    // HDU 3.
    if (name.image && IsNumber(*name.image)) {
        if (fits_movabs_hdu(file, std::atoi(name.image->c_str()) + 1, nullptr, &status) != 0)
            throw ToolError(ExitCode::InputOutput, path, "has no extension " + *name.image);
    } else if (name.image) {
        // Extension version 0 matches any version. ANY_HDU also lets a table of that name be
        // found, so that the check at the end can say what it is.
        if (fits_movnam_hdu(file, ANY_HDU, const_cast<char*>(name.image->c_str()), 0, &status) != 0)
            throw ToolError(ExitCode::InputOutput, path, "has no extension named " + Quoted(*name.image));
    } else {
        int count = 0;
        fits_get_num_hdus(file, &count, &status);
        // Returning from inside the loop leaves the file positioned at the image found, which the
        // callers then read. A primary header without data has no axes and is passed over.
        for (int hdu = 1; hdu <= count && status == 0; ++hdu) {
            fits_movabs_hdu(file, hdu, nullptr, &status);
            if (status == 0 && HduType(file, status) == IMAGE_HDU && ImageAxes(file, status) > 0) return;
        }
        if (status != 0) ThrowFits(path, "cannot read", status);
        throw ToolError(ExitCode::InputOutput, path, "holds no image");
    }
    // Reached only when an image was picked, since the search above returns or throws; that is why
    // name.image can be dereferenced.
    if (HduType(file, status) != IMAGE_HDU)
        throw ToolError(ExitCode::InputOutput, path, "extension " + *name.image + " is a table, not an image");
}

// A keyword's card as the header holds it, comment and all.
std::optional<std::string> CardOf(fitsfile* file, const char* keyword) {
    // The status is local, so a missing keyword does not make later cfitsio calls fail. Any
    // failure to read the card counts as its absence.
    char card[FLEN_CARD] = {};
    int status = 0;
    if (fits_read_card(file, const_cast<char*>(keyword), card, &status) != 0) return std::nullopt;
    return std::string(card);
}

// `type` must be cfitsio's code for T, as the value is written through an untyped pointer: TDOUBLE
// with double, TLONGLONG with LONGLONG.
template <class T>
std::optional<T> KeyOf(fitsfile* file, const char* keyword, int type) {
    T value{};
    int status = 0;
    if (fits_read_key(file, type, keyword, &value, nullptr, &status) != 0) return std::nullopt;
    return value;
}

FitsLayout LayoutOf(fitsfile* file, const std::string& path) {
    FitsLayout layout;
    int status = 0;
    fits_get_img_type(file, &layout.bitpix, &status);
    if (status != 0) ThrowFits(path, "cannot read the image", status);
    layout.bscale = KeyOf<double>(file, "BSCALE", TDOUBLE).value_or(1.0);
    layout.bzero = KeyOf<double>(file, "BZERO", TDOUBLE).value_or(0.0);
    // EncodeFits divides by BSCALE, and a scale of 0 would turn every stored value into BZERO.
    if (!std::isfinite(layout.bscale) || layout.bscale == 0.0 || !std::isfinite(layout.bzero))
        throw ToolError(ExitCode::InputOutput, path, "BSCALE or BZERO is not a finite number, or BSCALE is 0");
    // BLANK has a meaning for integer images only; floating-point ones mark missing pixels with
    // NaN.
    if (layout.bitpix > 0) layout.blank = KeyOf<LONGLONG>(file, "BLANK", TLONGLONG);
    // These cards are kept whole, so EncodeFits can write them back with their comments.
    for (const char* keyword : {"BUNIT", "WAVELEN"})
        if (std::optional<std::string> card = CardOf(file, keyword)) layout.carriedCards.push_back(*card);
    char unit[FLEN_VALUE] = {};
    status = 0;
    if (fits_read_key(file, TSTRING, "BUNIT", unit, nullptr, &status) == 0 && unit[0] != '\0') layout.unit = unit;
    return layout;
}

// One reader shared by the workers: cfitsio keeps a file's position in its
// handle, so frames are read one at a time and decoded outside the lock.
class FitsFrames final : public MapFrames {
public:
    FitsFrames(FitsHandle file, std::string path, FitsLayout layout, std::vector<LONGLONG> axes,
               const ValueRules& rules)
        : file_(std::move(file)), path_(std::move(path)), layout_(std::move(layout)), axes_(std::move(axes)),
          rules_(rules) {}

    size_t FrameCount() const override { return axes_.size() == 3 ? static_cast<size_t>(axes_[2]) : 1; }
    // Decided by the number of axes, not of frames: a 3-d image with a single plane is still a
    // stack.
    bool IsStack() const override { return axes_.size() == 3; }

    // Reads the frame's stored values, then applies BLANK and the scaling pixel by pixel. The
    // casts to int32_t rely on OpenFitsImage having refused longer sides.
    MapValues Frame(size_t index) const override {
        const int32_t width = static_cast<int32_t>(axes_[0]), height = static_cast<int32_t>(axes_[1]);
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        const bool floats = layout_.bitpix < 0, unscaled = layout_.bscale == 1.0 && layout_.bzero == 0.0;
        FrameBuilder frame(width, height, floats || !FitsWholeValues(layout_), rules_);
        if (floats) {
            const std::vector<double> stored = StoredFloats(index, count);
            // Scaled values are results of double arithmetic, so they are passed as Float64
            // whatever the file holds. With BSCALE 2 and BZERO 10, a stored 1.5 becomes 13.
            const NpyDtype own = unscaled ? FitsElementType(layout_) : NpyDtype::Float64;
            for (size_t i = 0; i < count; ++i) frame.SetFloat(i, layout_.bzero + layout_.bscale * stored[i], own);
            return frame.Take();
        }
        const std::vector<int64_t> stored = StoredIntegers(index, count);
        for (size_t i = 0; i < count; ++i) {
            // BLANK is compared with the stored value, before scaling. With BLANK -32768, BSCALE 1
            // and BZERO 32768, such a pixel would otherwise come out as a plausible 0.
            if (layout_.blank && stored[i] == *layout_.blank) {
                frame.SetNoData(i);
                continue;
            }
            if (unscaled) {
                frame.SetSigned(i, stored[i]);
                continue;
            }
            // The result comes in one of three fields: `real` unless it is whole, then `large` if
            // that is not 0, otherwise `integer`.
            const FitsValue value = FitsPhysical(layout_, stored[i]);
            if (!value.whole)
                frame.SetFloat(i, value.real, NpyDtype::Float64);
            else if (value.large != 0)
                frame.SetUnsigned(i, value.large);
            else
                frame.SetSigned(i, value.integer);
        }
        return frame.Take();
    }

    // Reads an uncompressed image's frames from `descriptor`, the file
    // opened again by the tool: each worker reads its own frames at once.
    void ReadDirectly(FileDescriptor descriptor, LONGLONG dataStart) {
        // Must happen before any worker asks for a frame, because no lock guards these two fields.
        // From here on the open descriptor steers reads away from cfitsio.
        descriptor_ = std::move(descriptor);
        dataStart_ = dataStart;
    }

private:
    // The frame's stored bytes, big-endian as FITS keeps them.
    std::string StoredBytes(size_t index, size_t count) const {
        // BITPIX is negative for floating-point types: -32 gives 4 bytes.
        const size_t width = static_cast<size_t>(std::abs(layout_.bitpix) / 8);
        std::string bytes(count * width, '\0');
        // Frames lie one after another without gaps. A 100 x 50 frame of 16-bit values takes 10000
        // bytes, so frame 3 starts 30000 bytes past dataStart_.
        const off_t start = static_cast<off_t>(dataStart_) + static_cast<off_t>(index * bytes.size());
        for (size_t done = 0; done < bytes.size();) {
            // pread takes its own offset and leaves the file position alone, so workers can share
            // the descriptor without a lock. It may return part of the bytes, hence the loop.
            const ssize_t got = ::pread(descriptor_.Get(), &bytes[done], bytes.size() - done,
                                        start + static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) continue;
            // A return of 0 means the file ended early, which can still happen after the size
            // check on opening if the file has shrunk since.
            if (got <= 0)
                throw ToolError(ExitCode::InputOutput, path_,
                                "cannot read frame " + std::to_string(index) + ": " +
                                    (got < 0 ? SystemMessage(errno) : std::string("the file is shorter than its header says")));
            done += static_cast<size_t>(got);
        }
        return bytes;
    }

    std::vector<int64_t> StoredIntegers(size_t index, size_t count) const {
        std::vector<int64_t> stored(count);
        if (count == 0) return stored;
        if (descriptor_.Get() >= 0) {
            const int width = layout_.bitpix / 8;
            const std::string bytes = StoredBytes(index, count);
            for (size_t i = 0; i < count; ++i) {
                const char* at = bytes.data() + i * static_cast<size_t>(width);
                // BITPIX 8 is the one unsigned type FITS stores.
                stored[i] = width == 1 ? int64_t{static_cast<unsigned char>(*at)} : LoadSigned(width, at, true);
            }
            return stored;
        }
        // Decompression takes int for the common widths, not LONGLONG.
        if (layout_.bitpix == 64) {
            static_assert(sizeof(LONGLONG) == sizeof(int64_t), "cfitsio's LONGLONG is 64 bits");
            Read(index, TLONGLONG, stored.data(), count);
            return stored;
        }
        // The remaining widths of 8, 16 and 32 bits fit int, so widening them afterwards loses
        // nothing.
        std::vector<int> narrow(count);
        Read(index, TINT, narrow.data(), count);
        std::copy(narrow.begin(), narrow.end(), stored.begin());
        return stored;
    }

    // Both 32-bit and 64-bit floats are held exactly by double, so one return type serves either.
    std::vector<double> StoredFloats(size_t index, size_t count) const {
        std::vector<double> stored(count);
        if (count == 0) return stored;
        if (descriptor_.Get() >= 0) {
            const NpyDtype type = FitsElementType(layout_);
            const std::string bytes = StoredBytes(index, count);
            for (size_t i = 0; i < count; ++i) stored[i] = LoadFloat(type, bytes.data() + i * type.size, true);
            return stored;
        }
        Read(index, TDOUBLE, stored.data(), count);
        return stored;
    }

    // Through cfitsio, for images it stores compressed.
    void Read(size_t index, int type, void* values, size_t count) const {
        // cfitsio counts pixels from 1, so frame 0 is plane 1. For an image of two axes the third
        // entry is not needed.
        LONGLONG first[3] = {1, 1, static_cast<LONGLONG>(index) + 1};
        int status = 0;
        // The lock covers both calls below, because the scaling and the file position belong to
        // the shared handle.
        const std::lock_guard<std::mutex> lock(mutex_);
        // Stored values as they are: BSCALE and BZERO are applied above, in
        // integers where they can be.
        fits_set_bscale(file_.get(), 1.0, 0.0, &status);
        // With a null nulval cfitsio does not check for undefined pixels; Frame compares them with
        // BLANK itself. cfitsio calls do nothing once the status is set, so one check after both
        // is enough.
        fits_read_pixll(file_.get(), type, first, static_cast<LONGLONG>(count), nullptr, values, nullptr, &status);
        if (status != 0) ThrowFits(path_, "cannot read frame " + std::to_string(index), status);
    }

    FitsHandle file_;
    std::string path_;
    FitsLayout layout_;
    std::vector<LONGLONG> axes_;  // NAXIS1 (columns), NAXIS2 (rows), NAXIS3 (frames)
    ValueRules rules_;
    // Not open until ReadDirectly, and for compressed images never; StoredIntegers and
    // StoredFloats choose their way of reading by it.
    FileDescriptor descriptor_;
    LONGLONG dataStart_ = 0;
    // Guards file_ in Read; mutable because Frame is const.
    mutable std::mutex mutex_;
};

// A FITS file in memory, growing as cfitsio writes it: cfitsio keeps the
// addresses of the pointer and the size, so neither may move.
struct MemoryFits {
    void* memory = nullptr;
    size_t size = 0;
    fitsfile* file = nullptr;

    MemoryFits() = default;
    MemoryFits(const MemoryFits&) = delete;
    MemoryFits& operator=(const MemoryFits&) = delete;
    // The file is closed before its memory is freed, since closing may still write to the buffer.
    // cfitsio leaves a buffer supplied by the caller for the caller to free.
    ~MemoryFits() {
        int ignored = 0;
        if (file != nullptr) fits_close_file(file, &ignored);
        std::free(memory);
    }
};

// Fixed format: the keyword padded to 8 columns, \"= \", and the value right-justified to end in
// column 30.
std::string Card(const char* keyword, const std::string& value) {
    char card[FLEN_CARD];
    std::snprintf(card, sizeof card, "%-8s= %20s", keyword, value.c_str());
    return card;
}

// Whole numbers up to 2^63 are written as plain digits, so 32768 gives \"32768\". Others get 17
// significant digits, enough to read the same double back: 0.1 gives \"0.10000000000000001\".
std::string Number(double value) {
    char text[40];
    if (value == std::trunc(value) && std::fabs(value) <= 9223372036854775808.0)
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.17G", value);
    return text;
}

}  // namespace

// \"map.fits[SCI]\" gives the file \"map.fits\" and the image \"SCI\"; a path not ending in ']' is
// taken whole. Empty brackets, a pick with nothing before it, or other characters, as in
// \"map.fits[1:10]\", give nullopt, which OpenFitsImage reports as a usage error.
std::optional<FitsName> SplitFitsName(const std::string& path) {
    if (path.empty() || path.back() != ']') return FitsName{path, std::nullopt};
    // The last '[' counts, so a file name may hold brackets itself: \"a[b].fits[2]\" is image 2 of
    // \"a[b].fits\".
    const size_t open = path.rfind('[');
    if (open == std::string::npos || open == 0) return std::nullopt;
    const std::string image = path.substr(open + 1, path.size() - open - 2);
    if (!IsNumber(image) && !IsImageName(image)) return std::nullopt;
    return FitsName{path.substr(0, open), image};
}

FitsInput OpenFitsImage(const std::string& path, const ValueRules& rules) {
    const std::optional<FitsName> name = SplitFitsName(path);
    if (!name) throw ToolError(ExitCode::Usage, path, "only [NAME] or [NUMBER] after a FITS file's name picks an image");
    fitsfile* opened = nullptr;
    int status = 0;
    // The disk driver takes the name as it is: no URL, pipe, filter or
    // image section is read from it.
    if (fits_open_diskfile(&opened, name->file.c_str(), READONLY, &status) != 0) {
        // A handle left over from the failed open is closed with a status of its own, so the one
        // to be reported is kept.
        if (opened != nullptr) {
            int ignored = 0;
            fits_close_file(opened, &ignored);
        }
        if (status == FILE_NOT_OPENED) throw ToolError(ExitCode::InputOutput, path, "cannot open: no such FITS file, or unreadable");
        ThrowFits(path, "not a FITS file", status);
    }
    // From here the handle closes the file whenever a later check throws.
    FitsHandle file(opened);
    MoveToImage(file.get(), *name, path);
    int axes = 0;
    LONGLONG sides[3] = {0, 0, 0};
    fits_get_img_dim(file.get(), &axes, &status);
    if (status == 0 && (axes == 2 || axes == 3)) fits_get_img_sizell(file.get(), 3, sides, &status);
    if (status != 0) ThrowFits(path, "cannot read the image", status);
    if (axes != 2 && axes != 3)
        throw ToolError(ExitCode::InputOutput, path,
                        "image of " + std::to_string(axes) + " axes: expected a 2-d map or a 3-d stack of them");
    if (sides[0] > INT32_MAX || sides[1] > INT32_MAX)
        throw ToolError(ExitCode::InputOutput, path, "image is too large");
    FitsInput input;
    input.layout = LayoutOf(file.get(), path);
    // Two or three entries, as the image has axes: FrameCount and IsStack go by this length.
    std::vector<LONGLONG> shape(sides, sides + axes);
    LONGLONG headerStart = 0, dataStart = 0, dataEnd = 0;
    const bool compressed = fits_is_compressed_image(file.get(), &status) != 0;
    // The addresses are asked for now, because the handle moves into the frames just below.
    fits_get_hduaddrll(file.get(), &headerStart, &dataStart, &dataEnd, &status);
    if (status != 0) ThrowFits(path, "cannot read the image", status);
    auto frames = std::make_unique<FitsFrames>(std::move(file), path, input.layout, std::move(shape), rules);
    // An uncompressed image is plain big-endian values at a known place:
    // workers read their frames themselves, side by side, rather than one
    // at a time through cfitsio's one handle.
    if (!compressed) {
        // Opened by the file's own name; `path` may still carry the bracketed pick.
        FileDescriptor descriptor(::open(name->file.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat info {};
        if (descriptor.Get() < 0 || ::fstat(descriptor.Get(), &info) != 0)
            throw ToolError(ExitCode::InputOutput, path, "cannot open: " + SystemMessage(errno));
        // The header's sizes are held against the file before a frame is
        // allocated: a header claiming a vast image costs nothing.
        const uint64_t frameCount = axes == 3 ? static_cast<uint64_t>(sides[2]) : 1;
        const uint64_t needed = static_cast<uint64_t>(sides[0]) * static_cast<uint64_t>(sides[1]);
        // A data start beyond the end of the file counts as nothing held, rather than wrapping
        // round below zero.
        const uint64_t held = static_cast<uint64_t>(info.st_size) > static_cast<uint64_t>(dataStart)
                                  ? static_cast<uint64_t>(info.st_size) - static_cast<uint64_t>(dataStart)
                                  : 0;
        const uint64_t width = static_cast<uint64_t>(std::abs(input.layout.bitpix) / 8);
        // Dividing what the file holds avoids a product that could overflow, and the tests for 0
        // come first to protect the division. Five 1000 x 1000 frames of 16-bit values in 8000000
        // bytes leave room for 800000 values a frame, fewer than the 1000000 needed, so the file
        // is refused.
        if (frameCount != 0 && needed != 0 && (needed > held / width / frameCount))
            throw ToolError(ExitCode::InputOutput, path,
                            "truncated: the image of " + std::to_string(sides[0]) + " x " + std::to_string(sides[1]) +
                                (axes == 3 ? " x " + std::to_string(sides[2]) : std::string()) + " needs " +
                                std::to_string(needed * frameCount) + " values, the file holds " +
                                std::to_string(held / width));
        frames->ReadDirectly(std::move(descriptor), dataStart);
    }
    input.frames = std::move(frames);
    return input;
}

// `frames` must not be empty, and each frame must have the first one's size, which sets the
// image's sides and the pixel count for all. Without `stack` the image has two axes, with room for
// one frame.
std::string EncodeFits(const std::vector<const MapValues*>& frames, bool stack, const MapFormat& format,
                       const std::string& history) {
    const FitsLayout& layout = format.fits;
    const MapValues& first = *frames.front();
    // Room for the whole file from the start, zeroed: cfitsio reads the
    // rest of a header block as it looks for its END, and would read
    // memory never written.
    const size_t dataBytes = frames.size() * first.PixelCount() * static_cast<size_t>(std::abs(layout.bitpix) / 8);
    MemoryFits written;
    // Four blocks for the header, plus the data rounded up to whole blocks of 2880 bytes: 5000
    // bytes of data take 5760, so 17280 are set aside.
    written.size = 4 * 2880 + (dataBytes + 2879) / 2880 * 2880;
    // Must come from the malloc family, as cfitsio may grow it with std::realloc and MemoryFits
    // releases it with std::free.
    written.memory = std::calloc(written.size, 1);
    if (written.memory == nullptr) throw std::bad_alloc();
    int status = 0;
    fits_create_memfile(&written.file, &written.memory, &written.size, 2880, std::realloc, &status);
    if (status != 0) throw std::runtime_error("cannot make the FITS file: " + StatusText(status));
    fitsfile* const file = written.file;
    LONGLONG sides[3] = {first.Width(), first.Height(), static_cast<LONGLONG>(frames.size())};
    fits_create_imgll(file, layout.bitpix, stack ? 3 : 2, sides, &status);
    const bool floats = layout.bitpix < 0;
    // An integer image's no-data pixels need a BLANK: the input's, the
    // --nodata value, or the library's own no-data code.
    std::optional<int64_t> blank = layout.blank;
    if (!floats && !blank && format.nodata) blank = FitsStored(layout, *format.nodata);
    // An empty result from the --nodata value falls through to here. If this one is empty too, no
    // BLANK card is written and the first no-data pixel throws below.
    if (!floats && !blank) blank = FitsStored(layout, TSQ_INVALID_PHASE);
    std::vector<std::string> cards;
    // Scale 1 and zero 0 are what LayoutOf assumes without the cards, so they are left out.
    if (layout.bscale != 1.0) cards.push_back(Card("BSCALE", Number(layout.bscale)));
    if (layout.bzero != 0.0) cards.push_back(Card("BZERO", Number(layout.bzero)));
    if (!floats && blank) cards.push_back(Card("BLANK", std::to_string(*blank)));
    for (const std::string& card : layout.carriedCards) cards.push_back(card);
    for (const std::string& card : cards) fits_write_record(file, card.c_str(), &status);
    fits_write_history(file, history.c_str(), &status);
    // The loop below computes stored values itself; without this, cfitsio could apply the BSCALE
    // and BZERO just written a second time.
    fits_set_bscale(file, 1.0, 0.0, &status);

    const size_t count = first.PixelCount();
    // Only the buffer of the image's kind gets any room, and it is reused for every frame.
    std::vector<LONGLONG> stored(floats ? 0 : count);
    std::vector<double> real(floats ? count : 0);
    for (size_t f = 0; f < frames.size() && status == 0; ++f) {
        const MapValues& frame = *frames[f];
        for (size_t i = 0; i < count; ++i) {
            // Real frames mark missing pixels with NaN, counts with a code that HoldsData
            // recognises. `value` is used only where there is data.
            const bool data = frame.real ? !std::isnan(frame.real->values[i]) : HoldsData(frame.counts.values[i]);
            const double value = frame.real ? frame.real->values[i] : frame.counts.values[i];
            if (floats) {
                // The inverse of the scaling in Frame: with BSCALE 2 and BZERO 10, 13 is stored as
                // 1.5.
                real[i] = data ? (value - layout.bzero) / layout.bscale : std::nan("");
                continue;
            }
            const std::optional<int64_t> kept = data ? FitsStored(layout, value) : blank;
            // Reached when a value does not fit the layout, or when a pixel without data has no
            // blank to stand for it.
            if (!kept) throw std::logic_error("a FITS layout asked to hold a value it cannot");
            stored[i] = *kept;
        }
        LONGLONG start[3] = {1, 1, static_cast<LONGLONG>(f) + 1};
        fits_write_pixll(file, floats ? TDOUBLE : TLONGLONG, start, static_cast<LONGLONG>(count),
                         floats ? static_cast<void*>(real.data()) : stored.data(), &status);
    }
    LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
    // Flushed first, so that the memory holds everything cfitsio still buffered before it is
    // copied.
    fits_flush_file(file, &status);
    fits_get_hduaddrll(file, &headStart, &dataStart, &dataEnd, &status);
    if (status != 0) throw std::runtime_error("cannot make the FITS file: " + StatusText(status));
    // Cut at the end of the data, since the buffer was given spare room. The pointer is read only
    // now because growing may have moved the memory, and the copy is made before `written` frees
    // it.
    return std::string(static_cast<const char*>(written.memory), static_cast<size_t>(dataEnd));
}

}  // namespace tsq::cli
