#include "capture/png_file.h"

#include <spng.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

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
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) return error_from_errno(errno);
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                       &spng_ctx_free);
    if (!ctx) return AppError::message("PNG encoder: out of memory");
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    int rc = spng_set_png_file(ctx.get(), file.get());
    if (rc == 0) rc = spng_set_ihdr(ctx.get(), &ihdr);
    if (rc == 0) rc = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, kZlibLevel);
    if (rc == 0) rc = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, kZlibStrategy);
    if (rc == 0) rc = spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, kRowFilters);
    if (rc == 0) {
        rc = spng_encode_image(ctx.get(), rgba.data(), size_t(width) * height * 4, SPNG_FMT_PNG,
                               SPNG_ENCODE_FINALIZE);
    }
    if (rc != 0) return AppError::message(std::string("PNG encoder: ") + spng_strerror(rc));
    ctx.reset();
    FILE* raw = file.release();
    if (std::fflush(raw) != 0 || std::ferror(raw)) {
        int err = errno;
        std::fclose(raw);
        return error_from_errno(err);
    }
    if (std::fclose(raw) != 0) return error_from_errno(errno);
    return {};
}

}  // namespace zorvo
