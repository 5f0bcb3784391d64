// Build tool: compresses every file of the page build with Brotli and writes a C++ source that
// holds them as the embedded page table.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <page build folder> <output.cpp>\n", argv[0]);
        return 2;
    }
    fs::path root = argv[1];
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    if (std::none_of(files.begin(), files.end(),
                     [&](const fs::path& p) { return fs::relative(p, root) == "index.html"; })) {
        std::fprintf(stderr, "%s has no index.html\n", root.c_str());
        return 1;
    }
    std::ostringstream out;
    out << "// Generated from the page build; do not edit.\n"
        << "#include \"shell/page_table.h\"\n\nnamespace zorvo {\nnamespace {\n";
    std::vector<std::string> keys;
    for (size_t i = 0; i < files.size(); ++i) {
        std::ifstream in(files[i], std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
        if (size == 0) size = bytes.size() + 1024;
        std::vector<uint8_t> compressed(size);
        if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                   bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                   &size, compressed.data())) {
            std::fprintf(stderr, "cannot compress %s\n", files[i].c_str());
            return 1;
        }
        out << "const unsigned char file_" << i << "[] = {";
        for (size_t b = 0; b < size; ++b) {
            if (b % 24 == 0) out << "\n";
            out << static_cast<unsigned>(compressed[b]) << ",";
        }
        out << "};\n";
        keys.push_back("/" + fs::relative(files[i], root).generic_string());
    }
    out << "const EmbeddedFile table[] = {\n";
    for (size_t i = 0; i < files.size(); ++i) {
        std::string key;
        for (char c : keys[i]) {
            if (c == '"' || c == '\\') key += '\\';
            key += c;
        }
        out << "    {\"" << key << "\", file_" << i << ", sizeof file_" << i << "},\n";
    }
    out << "};\n}  // namespace\n\nstd::span<const EmbeddedFile> embedded_pages() {\n"
        << "    return table;\n}\n\n}  // namespace zorvo\n";
    std::ofstream result(argv[2], std::ios::binary | std::ios::trunc);
    result << out.str();
    return result ? 0 : 1;
}
