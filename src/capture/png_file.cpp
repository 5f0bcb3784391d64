#include "capture/png_file.h"

#include <spng.h>
#include <zlib.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/atomic_file.h"

namespace zorvo {

namespace {

// zlib's fastest level with its default strategy on unfiltered rows. Screens are flat colour and
// repeated glyphs, which deflate finds as matches a pixel or a glyph back; a row filter only
// turns them into other bytes, and run-length coding (matches one byte back) misses every
// repeated pixel. On a desktop picture this writes half the bytes of the run-length coding of
// filtered rows in a third of the time (bench/README.md, "capture_bench png").
constexpr int kZlibLevel = 1;
constexpr int kZlibStrategy = Z_DEFAULT_STRATEGY;
constexpr int kRowFilters = SPNG_FILTER_CHOICE_NONE;

}  // namespace

Status write_png_rgba(const std::filesystem::path& path, uint32_t width, uint32_t height,
                      std::span<const uint8_t> rgba) {
    if (width == 0 || height == 0 || rgba.size() < size_t(width) * height * 4) {
        return AppError::message("cannot write an empty image");
    }
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                       &spng_ctx_free);
    if (!ctx) return AppError::message("PNG encoder: out of memory");
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    // Encoded in memory, so that the file is written whole or not at all.
    int rc = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    if (rc == 0) rc = spng_set_ihdr(ctx.get(), &ihdr);
    if (rc == 0) rc = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, kZlibLevel);
    if (rc == 0) rc = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, kZlibStrategy);
    if (rc == 0) rc = spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, kRowFilters);
    if (rc == 0) {
        rc = spng_encode_image(ctx.get(), rgba.data(), size_t(width) * height * 4, SPNG_FMT_PNG,
                               SPNG_ENCODE_FINALIZE);
    }
    size_t size = 0;
    std::unique_ptr<void, void (*)(void*)> png(
        rc == 0 ? spng_get_png_buffer(ctx.get(), &size, &rc) : nullptr, &std::free);
    if (rc != 0 || !png) return AppError::message(std::string("PNG encoder: ") + spng_strerror(rc));
    // Written aside and renamed into place once on the disk: a full disk or a crash never
    // leaves an empty or partial picture under the name.
    return write_file_atomically(path, std::string_view(static_cast<const char*>(png.get()), size));
}

}  // namespace zorvo
