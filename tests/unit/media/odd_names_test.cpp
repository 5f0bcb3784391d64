// Files whose names are not UTF-8, acted on through the commands exactly as the pages call them.
#include <gtest/gtest.h>
#include <limits.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "app/app_folders.h"
#include "commands/all_commands.h"
#include "media/encoder_choice.h"
#include "media/fake_ffmpeg.h"
#include "media/local_library.h"
#include "media/thumbnails.h"
#include "support/fake_app.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;
using testing::FakeFfmpeg;

// "\xFF\xFE" and the two Latin-1 names read as text like their neighbours: U+FFFD U+FFFD, and
// "caf" U+FFFD for both.
const std::string kOdd = "\xFF\xFE.png";
const std::string kNeighbour = "\xEF\xBF\xBD\xEF\xBF\xBD.png";
const std::string kCafeAcute = "caf\xE9.png";
const std::string kCafeGrave = "caf\xE8.png";

void write_file(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// What the latest ffmpeg run read as its input, and what a file holds: the same bytes when the
// run read that file.
std::string latest_input(const FakeFfmpeg& fake) {
    return fake.call_input(int(fake.calls().size()) - 1);
}
std::string content_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class OddNames : public ::testing::Test {
  protected:
    OddNames() {
        app.processes.delegate = &fake.processes;
        media = videos_folder(app.handle()).value();
        // Each file has its own size, so an entry of the list tells which file it stands for.
        uint64_t size = 0;
        for (const std::string& name : {kOdd, kNeighbour, kCafeAcute, kCafeGrave}) {
            write_file(media / name, std::string(++size, 'x'));
            size_of[size] = media / name;
        }
    }

    // Runs a command as the bridge does: its arguments and its answer travel as JSON text.
    Result<Json> page_call(const std::string& name, const Json& args) {
        auto answer = (*table.find(name))(
            app.handle(), CommandArgs(name, parse_json(dump_compact(args)).value().value));
        if (!answer) return answer.error();
        return parse_json(dump_compact(*answer)).value().value;
    }

    FakeFfmpeg fake;
    FakeApp app;
    CommandTable table = build_command_table();
    fs::path media;
    std::map<uint64_t, fs::path> size_of;
};

TEST_F(OddNames, EveryListedPathActsOnItsOwnFile) {
    auto listed = page_call("list_local_files", Json::object());
    ASSERT_TRUE(listed.ok()) << listed.error().text();
    ASSERT_EQ(listed->size(), 4u);
    std::set<std::string> paths;
    for (const Json& entry : *listed) paths.insert(entry["path"].get<std::string>());
    EXPECT_EQ(paths.size(), 4u);

    fake.writes(-1, "jpeg");
    std::set<std::string> thumbs;
    for (const Json& entry : *listed) {
        const fs::path file = size_of.at(entry["size"].get<uint64_t>());
        const Json path_args = {{"path", entry["path"]}};
        auto thumb = page_call("local_thumbnail", path_args);
        ASSERT_TRUE(thumb.ok()) << file << ": " << thumb.error().text();
        thumbs.insert(thumb->get<std::string>());
        EXPECT_EQ(latest_input(fake), content_of(file));

        app.opener.calls.clear();
        for (const char* action : {"open_local_file", "reveal_in_finder", "upload_local_file"}) {
            auto done = page_call(action, path_args);
            EXPECT_TRUE(done.ok()) << action << " " << file << ": " << done.error().text();
        }
        EXPECT_EQ(app.opener.calls,
                  (std::vector<std::string>{"open " + file.native(), "reveal " + file.native()}));
        EXPECT_EQ(app.uploads.calls().back().paths, std::vector<std::string>{file.native()});
    }
    EXPECT_EQ(thumbs.size(), 4u);
}

TEST_F(OddNames, PreviewAndExportReadThePickedFile) {
    auto listed = page_call("list_local_files", Json::object());
    ASSERT_TRUE(listed.ok()) << listed.error().text();
    set_force_software_encoder(true);
    fake.writes(-1, "out");
    for (const Json& entry : *listed) {
        const fs::path file = size_of.at(entry["size"].get<uint64_t>());
        const size_t runs = fake.calls().size();
        auto preview = page_call("prepare_preview", {{"path", entry["path"]}});
        ASSERT_TRUE(preview.ok()) << file << ": " << preview.error().text();
        EXPECT_EQ(*preview, entry["path"]);    // no copy needed: the page shows the file itself
        EXPECT_EQ(fake.calls().size(), runs);  // a picture's header is read without ffmpeg

        Json args = {{"path", entry["path"]}, {"upload", false}};
        args["spec"] = Json::parse(R"({"start":0,"end":1,"isImage":true})");
        auto exported = page_call("export_clip", args);
        ASSERT_TRUE(exported.ok()) << file << ": " << exported.error().text();
        EXPECT_EQ(latest_input(fake), content_of(file));
    }
    set_force_software_encoder(false);
}

TEST_F(OddNames, DeleteRemovesThePickedFileNotItsNeighbour) {
    auto listed = page_call("list_local_files", Json::object());
    ASSERT_TRUE(listed.ok()) << listed.error().text();
    for (const std::string& picked : {kOdd, kCafeAcute}) {
        const fs::path file = media / picked;
        for (const Json& entry : *listed) {
            if (size_of.at(entry["size"].get<uint64_t>()) != file) continue;
            auto deleted = page_call("delete_local_file", {{"path", entry["path"]}});
            EXPECT_TRUE(deleted.ok()) << file << ": " << deleted.error().text();
        }
        EXPECT_FALSE(fs::exists(file)) << file;
    }
    EXPECT_TRUE(fs::exists(media / kNeighbour));
    EXPECT_TRUE(fs::exists(media / kCafeGrave));
}

TEST(OddNameThumbnails, NamesThatReadAlikeAsTextKeepApartInTheCache) {
    testing::TempDir dir;
    for (const auto& [a, b] : {std::pair{kOdd, kNeighbour}, std::pair{kCafeAcute, kCafeGrave},
                               std::pair{std::string("%FF%FE.png"), kOdd}}) {
        write_file(dir / a, "same");
        write_file(dir / b, "same");
        EXPECT_NE(thumbnail_name(dir / a), thumbnail_name(dir / b)) << thumbnail_name(dir / a);
    }
    EXPECT_EQ(thumbnail_name(dir / kNeighbour), kNeighbour.substr(0, 6) + "-png-4.jpg");
}

// Each byte that is not UTF-8 takes three characters in a cache name: however long that makes it,
// every name gets a cache name the file system takes, and one of its own; a name whose cache name
// fits keeps the one it always had.
TEST(OddNameThumbnails, EveryNameGetsACacheNameWithinTheLimitAndOfItsOwn) {
    testing::TempDir dir;
    // A 4-byte ".png" of four bytes: its cache name is the stem and "-png-4.jpg", 10 bytes.
    constexpr size_t kFitting = NAME_MAX - 10;
    std::string utf8_stem;
    while (utf8_stem.size() + 2 <= NAME_MAX - 4) utf8_stem += "\xC3\xA9";  // é
    struct Case {
        const char* name;
        std::string file;
        bool keeps_its_name;  // "<stem>-png-4.jpg" as ever
    };
    const Case cases[] = {
        {"long UTF-8", utf8_stem + ".png", false},
        {"long, no byte UTF-8", std::string(NAME_MAX - 4, '\xFF') + ".png", false},
        {"long, no byte UTF-8, differing only at the end",
         std::string(NAME_MAX - 5, '\xFF') + "\xFE.png", false},
        {"a long extension, no byte UTF-8", "x." + std::string(NAME_MAX - 2, '\xFF'), false},
        {"a cache name of exactly the limit", std::string(kFitting, 'a') + ".png", true},
        {"one byte more", std::string(kFitting + 1, 'a') + ".png", false},
        {"one byte more, differing only at the end", std::string(kFitting, 'a') + "b.png", false},
        {"short", "clip.png", true},
    };
    std::set<std::string> names;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.file.size(), size_t{NAME_MAX});
        write_file(dir / c.file, "same");
        const std::string name = thumbnail_name(dir / c.file);
        EXPECT_LE(name.size(), size_t{NAME_MAX}) << name;
        EXPECT_TRUE(names.insert(name).second) << "taken twice: " << name;
        if (c.keeps_its_name) {
            EXPECT_EQ(name, c.file.substr(0, c.file.size() - 4) + "-png-4.jpg");
        }
    }
}

TEST(OddNameThumbnails, DeletingAFileRemovesOnlyItsOwnThumbnail) {
    FakeApp app;
    const fs::path media = videos_folder(app.handle()).value();
    for (const std::string& name : {kOdd, kNeighbour}) write_file(media / name, "same");
    const fs::path odd_thumb = thumbnail_path(app.handle(), media / kOdd).value();
    const fs::path neighbour_thumb = thumbnail_path(app.handle(), media / kNeighbour).value();
    write_file(odd_thumb, "odd");
    write_file(neighbour_thumb, "neighbour");
    ASSERT_TRUE(delete_local_file(app.handle(), (media / kOdd).native()).ok());
    EXPECT_FALSE(fs::exists(media / kOdd));
    EXPECT_FALSE(fs::exists(odd_thumb));
    EXPECT_TRUE(fs::exists(media / kNeighbour));
    EXPECT_TRUE(fs::exists(neighbour_thumb));
}

}  // namespace
}  // namespace zorvo
