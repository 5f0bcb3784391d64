/*
 * Reads a PNG back through libspng for tests, decoding any stored colour type to RGBA8 so a
 * written picture can be compared byte for byte with its source, while the header's colour type is
 * kept so a test can also check what was stored.
 */
#pragma once

#include <spng.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace zorvo::testing {

struct DecodedPng {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t color_type = 0;
    std::vector<uint8_t> rgba;
};

// Decodes a PNG file to RGBA8; width 0 when it cannot be read.
inline DecodedPng read_png(const std::filesystem::path& path) {
    DecodedPng out;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return out;
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_file(ctx, file);
    spng_ihdr ihdr{};
    size_t size = 0;
    if (spng_get_ihdr(ctx, &ihdr) == 0 &&
        spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
        out.rgba.resize(size);
        if (spng_decode_image(ctx, out.rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0) {
            // Width and height are set only after a full decode succeeds, so width 0 marks every
            // failure even when rgba was already resized.
            out.width = ihdr.width;
            out.height = ihdr.height;
            out.color_type = ihdr.color_type;
        }
    }
    spng_ctx_free(ctx);
    std::fclose(file);
    return out;
}

}  // namespace zorvo::testing
