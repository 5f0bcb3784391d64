#include "capture/png_file.h"

#include <spng.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

namespace zorvo {

Status write_png_rgba(const std::filesystem::path& path, uint32_t width, uint32_t height,
                      std::span<const uint8_t> rgba, PngSpeed speed) {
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
    if (rc == 0) rc = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    if (rc == 0) {
        rc = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY,
                             speed == PngSpeed::Fastest ? Z_HUFFMAN_ONLY : Z_RLE);
    }
    if (rc == 0) {
        rc = spng_set_option(
            ctx.get(), SPNG_FILTER_CHOICE,
            speed == PngSpeed::Fastest ? SPNG_FILTER_CHOICE_NONE : SPNG_FILTER_CHOICE_SUB);
    }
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
