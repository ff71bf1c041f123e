#include "tools/pictures/PngEncoder.h"

#include <png.h>

#include <stdexcept>

namespace tsq::cli {
namespace {

// libpng's simplified interface reports errors through the image structure
// instead of longjmp, which must never cross C++ frames; this frees it on
// every way out.
class PngImage {
public:
    explicit PngImage(const Canvas& canvas) {
        image_.version = PNG_IMAGE_VERSION;
        image_.width = static_cast<png_uint_32>(canvas.Width());
        image_.height = static_cast<png_uint_32>(canvas.Height());
        image_.format = PNG_FORMAT_RGB;
    }
    ~PngImage() { png_image_free(&image_); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;

    png_image* Get() { return &image_; }
    std::string Message() const { return image_.message; }

private:
    png_image image_{};
};

}  // namespace

std::string EncodePng(const Canvas& canvas) {
    if (canvas.Width() <= 0 || canvas.Height() <= 0) throw std::runtime_error("a picture needs at least one pixel");
    const png_int_32 stride = canvas.Width() * 3;
    PngImage image(canvas);
    // The bound covers the raw pixels plus the encoder's worst case, so one
    // pass always fits.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(*image.Get());
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(image.Get(), bytes.data(), &size, 0, canvas.Bytes(), stride, nullptr))
        throw std::runtime_error("cannot encode png: " + image.Message());
    bytes.resize(size);
    return bytes;
}

}  // namespace tsq::cli
