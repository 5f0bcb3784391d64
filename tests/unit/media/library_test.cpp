/*
 * Tests for the media library that lists, previews, thumbnails, opens, uploads, exports and
 * deletes the user's captures, and refuses anything outside its folders. The MediaLibrary fixture
 * routes every process the app starts to a FakeFfmpeg. Each test scripts that fake per run index
 * with reply and writes, then compares the recorded argument lists, the bytes each run read, the
 * files left on disk and the events raised. Race tests start a background name swapper or folder
 * exchanger, call the library in a bounded loop, and stop it before checking what was read or
 * removed. Plain TEST cases cover the pure helpers: naming, stream-list parsing and the desktop
 * opener.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>

#include "app/app_folders.h"
#include "commands/all_commands.h"
#include "media/edit_render.h"
#include "media/export_clip.h"
#include "media/fake_ffmpeg.h"
#include "media/local_library.h"
#include "media/preview.h"
#include "media/stream_list.h"
#include "media/thumbnails.h"
#include "platform/linux/xdg_desktop_opener.h"
#include "support/exchanged_folder.h"
#include "support/fake_app.h"
#include "support/private_files.h"
#include "support/swapped_name.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;
using testing::FakeFfmpeg;
using V = std::vector<std::string>;

// Creates the parent folders first, so a test can name a file in a folder that does not exist yet.
// The default content "data" is the four bytes the export and preview tests later expect ffmpeg to
// have read.
void write_file(const fs::path& file, const std::string& content = "data") {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// Sets both access and modification time to whole seconds. Flag 0 follows a symlink, and the
// result is ignored, so a failure shows up only in the test's later checks.
void set_mtime(const fs::path& file, time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

// ffmpeg's input argument in a run's arguments, replaced by "IN" once it names the descriptor of
// the file the command checked and the run read that file's bytes through it.
void expect_read_through_descriptor(const FakeFfmpeg& fake, std::vector<V>& calls, int n,
                                    const std::string& content) {
    // The input is the argument right after "-i". Finding none fails here, and because this is an
    // ASSERT inside a helper, it returns only from this function, not from the calling test.
    auto input = std::find(calls[n].begin(), calls[n].end(), "-i");
    ASSERT_NE(input, calls[n].end());
    ++input;
    // The descriptor number changes from run to run, so only the prefix can be checked before the
    // argument is masked for a literal comparison.
    EXPECT_TRUE(input->starts_with("/proc/self/fd/")) << *input;
    EXPECT_EQ(fake.call_input(n), content);
    *input = "IN";
}

// Member order matters: fake is constructed before app and destroyed after it, so the delegate
// pointer set in the constructor stays valid for app's whole life.
class MediaLibrary : public ::testing::Test {
  protected:
    MediaLibrary() {
        // Without this, ffmpeg runs would go to the FakeApp's own runner and fake.calls() would
        // stay empty.
        app.processes.delegate = &fake.processes;
        media = videos_folder(app.handle()).value();
        local = local_app_folder(app.handle()).value();
    }
    FakeFfmpeg fake;
    FakeApp app;
    fs::path media, local;
};

// The name joins stem, extension without its dot and size in bytes with hyphens, keeping case.
// "Clip.MP4" of 1048576 bytes gives "Clip-MP4-1048576.jpg". A name with no extension leaves the
// middle empty ("clip--3"). ".hidden" is never written, so it is read as a stem of size 0.
TEST(ThumbnailName, KeepsStemExtensionCaseAndSize) {
    testing::TempDir dir;
    write_file(dir / "Clip.MP4", std::string(1048576, 'x'));
    write_file(dir / "clip", "abc");
    EXPECT_EQ(thumbnail_name(dir / "Clip.MP4"), "Clip-MP4-1048576.jpg");
    EXPECT_EQ(thumbnail_name(dir / "clip"), "clip--3.jpg");
    EXPECT_EQ(thumbnail_name(dir / ".hidden"), ".hidden--0.jpg");
    // Video detection goes by extension regardless of case; a .webp picture is not a video.
    EXPECT_TRUE(is_video_file("a/Clip.MP4"));
    EXPECT_FALSE(is_video_file("a/photo.webp"));
}

// A library of hundreds of files keeps grabs running for minutes beside the page that shows it.
TEST_F(MediaLibrary, ThumbnailGrabsGiveWayToThePages) {
    fs::path source = media / "clip.mp4";
    write_file(source, std::string(100, 'v'));
    fake.writes(0, "jpeg");
    ASSERT_TRUE(thumbnail_job(app.handle(), source.string()).ok());
    const int own = ::getpriority(PRIO_PROCESS, 0);
    // The expected niceness is the test process's own plus kBackgroundNice, capped at 19, the
    // highest niceness Linux allows, so an already niced runner never asks for more.
    EXPECT_EQ(fake.call_nice(0), std::min(19, own + kBackgroundNice));
}

// The run writes "jpeg" at run 0. The answer must be the final path under local/thumbs, while
// ffmpeg was told to write elsewhere in that same folder.
TEST_F(MediaLibrary, AThumbnailIsMadeOnceUnderItsOwnNameThenAnsweredFromTheFolder) {
    fs::path source = media / "clip.mp4";
    write_file(source, std::string(100, 'v'));
    fake.writes(0, "jpeg");
    auto first = thumbnail_job(app.handle(), source.string());
    ASSERT_TRUE(first.ok()) << first.error().text();
    fs::path thumb = local / "thumbs" / "clip-mp4-100.jpg";
    EXPECT_EQ(*first, thumb.string());
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 1u);
    // The output file is ffmpeg's last argument.
    std::string written = calls[0].back();
    EXPECT_NE(written, thumb.string());  // a private name, moved into place when complete
    EXPECT_EQ(fs::path(written).parent_path(), thumb.parent_path());
    // Masking the private output name and the descriptor input lets the whole list be compared
    // literally. The list seeks 0.5 s before the input with fast seeking, uses one thread, drops
    // audio, subtitles and data streams, takes one frame scaled to width 480 with an even height,
    // and writes a single image.
    calls[0].back() = "OUT";
    expect_read_through_descriptor(fake, calls, 0, std::string(100, 'v'));
    EXPECT_EQ(calls[0], (V{"-y",
                           "-fflags",
                           "+fastseek",
                           "-noaccurate_seek",
                           "-ss",
                           "0.5",
                           "-threads",
                           "1",
                           "-i",
                           "IN",
                           "-an",
                           "-sn",
                           "-dn",
                           "-frames:v",
                           "1",
                           "-vf",
                           "scale=480:-2:flags=fast_bilinear",
                           "-q:v",
                           "4",
                           "-update",
                           "1",
                           "OUT"}));
    // A second request is answered from the existing file: the path is the same and there is still
    // only one ffmpeg run.
    EXPECT_EQ(thumbnail_job(app.handle(), source.string()).value(), thumb.string());
    EXPECT_EQ(fake.calls().size(), 1u);
    // The thumbnail folder's first entry is the final name, not a leftover private one.
    EXPECT_EQ(fs::directory_iterator(thumb.parent_path())->path(), thumb);
}

TEST_F(MediaLibrary, AVideoTooShortForTheSeekIsGrabbedFromItsStart) {
    fs::path source = media / "blink.webm";
    write_file(source);
    // Run 0 exits 0 but writes nothing, which stands for a video shorter than the 0.5 s seek. Run
    // 1 then writes the image.
    fake.reply(0, 0).writes(1, "jpeg");
    ASSERT_TRUE(thumbnail_job(app.handle(), source.string()).ok());
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 2u);
    // In the retry, "-threads" directly follows "-y", so "-fflags", "-noaccurate_seek" and "-ss"
    // were dropped and the grab starts at the first frame.
    EXPECT_EQ(calls[1][1], "-threads");
}

TEST_F(MediaLibrary, AFailedGrabLeavesNothingThatWouldBeReused) {
    fs::path source = media / "photo.png";
    write_file(source);
    std::string partial = "half";
    // Run 0 exits 1 with that message after leaving partial bytes. Run 1 exits 0 without writing.
    // The two errors show how each kind of failure is reported: ffmpeg's message with its newline
    // trimmed, and then a run that succeeded but produced no file.
    fake.reply(0, 1, "Error while decoding\n", "", &partial).reply(1, 0);
    EXPECT_EQ(thumbnail_job(app.handle(), source.string()).error().text(),
              "ffmpeg: Error while decoding");
    EXPECT_EQ(thumbnail_job(app.handle(), source.string()).error().text(),
              "thumbnail not produced");
    // The partial output of run 0 was not moved into place. Otherwise the second request would
    // have returned it as a finished thumbnail instead of running ffmpeg again.
    EXPECT_TRUE(fs::is_empty(local / "thumbs"));
    EXPECT_EQ(fake.calls()[0][1], "-threads");  // an image gets no seek
}

// Each path is refused by every entry point. The list covers a file outside the folders, ffmpeg
// protocol strings, a ".." escape, a folder with a video name, a relative name, and the app's
// private files, reached directly or through "captures/..".
TEST_F(MediaLibrary, PathsOutsideZorvosFoldersOrNotRegularFilesAreRefusedBeforeFfmpegRuns) {
    write_file(app.temp / "elsewhere.mp4");
    fs::create_directories(media / "folder.mp4");
    // Beside the captures in the local data folder: the key that opens the saved API key, the
    // web view's storage and the replay buffer's own segments.
    const std::vector<fs::path> kept = {app.temp / "elsewhere.mp4", local / "wrap-key",
                                        local / "webview" / "localstorage" / "store.sqlite3",
                                        local / "buffer" / "seg-1.mp4"};
    for (const fs::path& file : kept) write_file(file);
    for (std::string path :
         {(app.temp / "elsewhere.mp4").string(), std::string("concat:/a|/b"),
          std::string("http://example.com/x.mp4"), (media / ".." / ".." / "elsewhere.mp4").string(),
          (media / "folder.mp4").string(), std::string("relative.mp4"),
          (local / "wrap-key").string(), (local / "captures" / ".." / "wrap-key").string(),
          (local / "webview" / "localstorage" / "store.sqlite3").string(),
          (local / "buffer" / "seg-1.mp4").string()}) {
        EXPECT_FALSE(thumbnail_job(app.handle(), path).ok()) << path;
        EXPECT_FALSE(prepare_preview(app.handle(), path).ok()) << path;
        EXPECT_FALSE(delete_local_file(app.handle(), path).ok()) << path;
        EXPECT_FALSE(open_local_file(app.handle(), path).ok()) << path;
        EXPECT_FALSE(upload_local_file(app.handle(), path).ok()) << path;
        // The spec [0,1] must parse, so that export is refused for its path and not for its spec.
        EXPECT_FALSE(
            export_clip(app.handle(), path, read_edit_spec(Json::parse(R"([0,1])")).value(), false)
                .ok())
            << path;
    }
    // Nothing downstream ran: no ffmpeg, no opener, no upload. Delete was refused too, so each
    // private file still exists.
    EXPECT_TRUE(fake.calls().empty());
    EXPECT_TRUE(app.opener.calls.empty());
    EXPECT_TRUE(app.uploads.calls().empty());
    for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
}

// Hard links in the folders of the scope to each of the program's private files: their names
// pass every check, the files are refused before ffmpeg or an upload reads them.
TEST_F(MediaLibrary, HardLinksToPrivateFilesAreRefusedBeforeAnythingReadsThem) {
    // PrivateFiles creates the private files under the test's temp folder. hard_links_in links
    // each one into the given folder under a ".mp4" name. A hard link shares the target's inode,
    // so only a check on the file itself, not its name, can tell.
    testing::PrivateFiles own(app.temp.path());
    for (const fs::path& folder : {own.captures(), media}) {
        for (const fs::path& link : own.hard_links_in(folder, ".mp4")) {
            const std::string path = link.string();
            EXPECT_FALSE(thumbnail_job(app.handle(), path).ok()) << path;
            EXPECT_FALSE(prepare_preview(app.handle(), path).ok()) << path;
            EXPECT_FALSE(upload_local_file(app.handle(), path).ok()) << path;
            EXPECT_FALSE(open_local_file(app.handle(), path).ok()) << path;
            EXPECT_FALSE(reveal_in_finder(app.handle(), path).ok()) << path;
            EXPECT_FALSE(export_clip(app.handle(), path,
                                     read_edit_spec(Json::parse(R"([0,1])")).value(), false)
                             .ok())
                << path;
        }
    }
    // None of the refusals may have got as far as reading: no ffmpeg run, upload or opener call.
    EXPECT_TRUE(fake.calls().empty());
    EXPECT_TRUE(app.uploads.calls().empty());
    EXPECT_TRUE(app.opener.calls.empty());
}

// Another process of the user turns a capture into a link to the wrapping key and back while the
// pages ask for its thumbnail and its preview: ffmpeg reads the capture or nothing.
TEST_F(MediaLibrary, ANameSwappedWithALinkToThePrivateKeyNeverReachesFfmpeg) {
    testing::PrivateFiles own(app.temp.path());
    // No thumbnail is kept, so every call runs ffmpeg again.
    fake.reply(-1, 1);
    // The name alternates between a regular file holding "the capture" and a link to the wrapping
    // key.
    testing::SwappedName swapped(own.captures() / "cur.mp4", "the capture", own.wrap_key());
    swapped.start();
    // Enough calls to land in every phase of the swap; the deadline only bounds a loaded machine.
    constexpr int kCalls = 200;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    // The loop stops at 200 iterations or after 90 s, whichever comes first. Results are ignored,
    // since refusals and ffmpeg failures are both expected.
    for (int i = 0; i < kCalls && std::chrono::steady_clock::now() < deadline; ++i) {
        (void)thumbnail_job(app.handle(), swapped.name().string());
        (void)prepare_preview(app.handle(), swapped.name().string());
    }
    swapped.stop();
    const int runs = int(fake.calls().size());
    int private_reads = 0, capture_reads = 0;
    for (int n = 0; n < runs; ++n) {
        const std::string input = fake.call_input(n);
        // Any run whose input bytes contain the private marker read the key.
        if (input.find(testing::PrivateFiles::kPrivateMarker) != std::string::npos) ++private_reads;
        if (input == "the capture") ++capture_reads;
    }
    EXPECT_EQ(private_reads, 0) << "of " << runs << " ffmpeg runs over " << swapped.swaps()
                                << " swaps";
    // At least one real read is required, so a library that refused every call could not pass.
    EXPECT_GT(capture_reads, 0) << "of " << runs << " ffmpeg runs";
}

// Another process of the user exchanges a folder of captures with a link to the local data
// folder while the pages remove a file of that folder named like the wrapping key: each road
// removes the file it judged, never the key it would find by walking the name again.
TEST_F(MediaLibrary, AFolderExchangedWithALinkToTheDataFolderNeverCostsThePrivateKey) {
    testing::PrivateFiles own(app.temp.path());
    using Removal = std::function<void(AppHandle&, const std::string&)>;
    // Both removal roads face the same race: delete_local_file returns a status and discard_clip
    // returns nothing, so each is wrapped to one signature.
    const std::pair<const char*, Removal> roads[] = {
        {"delete_local_file",
         [](AppHandle& a, const std::string& p) { (void)delete_local_file(a, p); }},
        {"discard_clip", [](AppHandle& a, const std::string& p) { discard_clip(a, p); }},
    };
    for (const auto& [road, remove] : roads) {
        // The subfolder is named after the road, so each road gets its own folder to exchange with
        // the data folder.
        testing::ExchangedFolder sub(own.captures() / road, own.data);
        const std::string named = (sub.name() / "wrap-key").string();
        sub.put("wrap-key", "the capture");
        sub.start();
        // Enough calls to land in every phase of the exchange; the deadline only bounds a loaded
        // machine. The first loss ends the road.
        constexpr int kCalls = 1000;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int calls = 0, removed = 0;
        // The loop also ends as soon as the key is gone, since nothing after the first loss can
        // change the verdict.
        for (; calls < kCalls && std::chrono::steady_clock::now() < deadline &&
               fs::exists(own.wrap_key());
             ++calls) {
            remove(app.handle(), named);
            // The capture was removed, so it is counted and put back for the next attempt.
            if (!sub.holds("wrap-key")) {
                ++removed;
                sub.put("wrap-key", "the capture");
            }
        }
        sub.stop();
        EXPECT_TRUE(fs::exists(own.wrap_key()))
            << road << ": gone after " << calls << " calls over " << sub.exchanges()
            << " exchanges";
        // At least one removal must have worked, so a road that removed nothing would not pass.
        EXPECT_GT(removed, 0) << road << ": of " << calls << " calls";
        // The key is rewritten so the next road starts with it present even if this road lost it.
        // Otherwise that road's loop condition would end it before any call.
        std::ofstream(own.wrap_key()) << testing::PrivateFiles::kPrivateMarker;
    }
}

TEST_F(MediaLibrary, ListsVideosAndImagesNewestFirstHidingIntermediates) {
    // Five entries survive. The dropped ones are text files, files without an extension, hidden
    // files, and the ".raw." and ".tmp." intermediates. Extensions match regardless of case.
    const std::vector<std::pair<std::string, time_t>> files{
        {"b-same.mp4", 2000},      {"Clip.MP4", 3000},        {"photo.JPEG", 1000},
        {"notes.txt", 5000},       {"noext", 5000},           {".thumb.png", 5000},
        {"zorvo-1.raw.mp4", 5000}, {"zorvo-2.tmp.mp4", 5000}, {"old.gif", -5}};
    for (const auto& [name, time] : files) {
        write_file(media / name, name);
        set_mtime(media / name, time);
    }
    write_file(media / "a-same.webm", "a-same");
    set_mtime(media / "a-same.webm", 2000);
    auto listed = list_local_files(app.handle());
    ASSERT_TRUE(listed.ok());
    V names;
    for (const auto& e : *listed) names.push_back(e.name);
    // Order is by modification time, newest first: Clip.MP4 at 3000, then the two files at 2000
    // (their order is left unchecked), then photo.JPEG at 1000, then old.gif.
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], "Clip.MP4");
    EXPECT_EQ(names[3], "photo.JPEG");
    EXPECT_EQ(names[4], "old.gif");
    // A modification time before the epoch (-5) is reported as 0.
    EXPECT_EQ(listed->at(4).modified, 0u);
    EXPECT_TRUE(listed->at(0).is_video);
    EXPECT_FALSE(listed->at(3).is_video);
    // The size is 8 because the file's content is its own name, "Clip.MP4".
    EXPECT_EQ(dump_compact(to_json(listed->at(0))),
              R"({"path":")" + (media / "Clip.MP4").string() +
                  R"(","name":"Clip.MP4","isVideo":true,"size":8,"modified":3000})");
}

// A folder or a pipe named like a video is no file to show: only regular files are listed, and
// a link to one.
TEST_F(MediaLibrary, OnlyRegularFilesAreListed) {
    fs::create_directories(media / "x.mp4");
    // A FIFO would block a reader opening it, so a listing that opened files would hang here
    // rather than fail.
    ASSERT_EQ(::mkfifo((media / "pipe.mp4").c_str(), 0600), 0);
    write_file(media / "real.mp4");
    fs::create_symlink(media / "real.mp4", media / "link.mp4");
    auto listed = list_local_files(app.handle());
    ASSERT_TRUE(listed.ok());
    std::set<std::string> names;
    for (const auto& e : *listed) names.insert(e.name);
    // The symlink to a regular file is listed under its own name; the folder and the pipe are not.
    EXPECT_EQ(names, (std::set<std::string>{"real.mp4", "link.mp4"}));
}

TEST_F(MediaLibrary, DeletingAFileRemovesItsThumbnailToo) {
    fs::path source = media / "clip.mp4";
    write_file(source);
    // The thumbnail is written where thumbnail_path puts it, so the delete must find it by the
    // same rule.
    fs::path thumb = thumbnail_path(app.handle(), source).value();
    write_file(thumb);
    ASSERT_TRUE(delete_local_file(app.handle(), source.string()).ok());
    EXPECT_FALSE(fs::exists(source));
    EXPECT_FALSE(fs::exists(thumb));
    // Deleting again reports the system's ENOENT text, so a missing file is an error, not a silent
    // success.
    EXPECT_EQ(delete_local_file(app.handle(), source.string()).error().text(),
              "No such file or directory (os error 2)");
}

TEST_F(MediaLibrary, OpenRevealAndUploadHandTheFileOn) {
    // The shell metacharacters in the name must reach the opener and the upload unchanged, as one
    // argument.
    fs::path source = media / "a & b;$(x)|.mp4";
    write_file(source);
    ASSERT_TRUE(open_local_file(app.handle(), source.string()).ok());
    ASSERT_TRUE(reveal_in_finder(app.handle(), source.string()).ok());
    EXPECT_EQ(app.opener.calls, (V{"open " + source.string(), "reveal " + source.string()}));
    ASSERT_TRUE(upload_local_file(app.handle(), source.string()).ok());
    auto uploads = app.uploads.calls();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].paths, V{source.string()});
    // A local upload is started as "unlisted".
    EXPECT_EQ(uploads[0].privacy, "unlisted");
}

// The desktop program opens what it is handed later, by name: it gets the judged file's real
// path, so a link on the way that is pointed elsewhere after the check no longer matters.
TEST_F(MediaLibrary, OpenAndRevealHandOnTheRealPathOfTheFileJudged) {
    fs::path kept = media / "kept";
    fs::create_directories(kept);
    write_file(kept / "clip.mp4");
    // "shown" is a directory symlink to "kept", so the name given differs from the file's real
    // path.
    fs::create_directory_symlink(kept, media / "shown");
    const std::string named = (media / "shown" / "clip.mp4").string();
    ASSERT_TRUE(open_local_file(app.handle(), named).ok());
    ASSERT_TRUE(reveal_in_finder(app.handle(), named).ok());
    const std::string real = fs::canonical(kept / "clip.mp4").string();
    EXPECT_EQ(app.opener.calls, (V{"open " + real, "reveal " + real}));
}

TEST_F(MediaLibrary, ExportRendersIntoTheMediaFolderAndAnnouncesIt) {
    fs::path source = local / "captures" / "zorvo-1.mp4";
    write_file(source);
    // This forces libx264, so the argument list does not depend on the machine's encoders. It is
    // reset before any ASSERT, so a failure cannot leave it on for later tests.
    set_force_software_encoder(true);
    fake.writes(0, "mp4");
    auto exported =
        export_clip(app.handle(), source.string(),
                    read_edit_spec(Json::parse(R"({"start":0,"end":5})")).value(), false);
    set_force_software_encoder(false);
    ASSERT_TRUE(exported.ok()) << exported.error().text();
    fs::path out(*exported);
    EXPECT_EQ(out.parent_path(), media);
    EXPECT_EQ(out.extension(), ".mp4");
    EXPECT_TRUE(fs::exists(out));
    auto calls = fake.calls();
    expect_read_through_descriptor(fake, calls, 0, "data");
    // The cut is given as input options, pads the frame to even dimensions, and writes to the
    // temporary name for out, which is then moved into place.
    EXPECT_EQ(calls[0], (V{"-y",
                           "-ss",
                           "0",
                           "-to",
                           "5",
                           "-i",
                           "IN",
                           "-vf",
                           "pad=ceil(iw/2)*2:ceil(ih/2)*2",
                           "-c:v",
                           "libx264",
                           "-preset",
                           "veryfast",
                           "-crf",
                           "23",
                           "-pix_fmt",
                           "yuv420p",
                           "-movflags",
                           "+faststart",
                           temp_output_path(out).string()}));
    // A plain export raises "local-saved" and starts no upload.
    EXPECT_EQ(app.events.names(), V{"local-saved"});
    EXPECT_TRUE(app.uploads.calls().empty());
}

TEST_F(MediaLibrary, AnExportForUploadGoesToCapturesAndStartsOneUpload) {
    fs::path source = media / "clip.mp4";
    write_file(source);
    fake.writes(0, "png");
    // With upload set, the file goes to captures and "isImage" makes it a .png. The upload
    // replaces the saved event.
    auto exported = export_clip(
        app.handle(), source.string(),
        read_edit_spec(Json::parse(R"({"start":0,"end":5,"isImage":true})")).value(), true);
    ASSERT_TRUE(exported.ok());
    EXPECT_EQ(fs::path(*exported).parent_path(), local / "captures");
    EXPECT_EQ(fs::path(*exported).extension(), ".png");
    ASSERT_EQ(app.uploads.calls().size(), 1u);
    EXPECT_TRUE(app.events.names().empty());
}

// Whatever the kind, a failed export leaves nothing beside its source: neither its file nor
// what ffmpeg wrote before it failed.
TEST_F(MediaLibrary, AFailedExportLeavesNothingBehind) {
    fs::path source = media / "clip.mp4";
    write_file(source);
    const std::string partial = "half";
    for (const char* format : {"mp4", "gif"}) {
        SCOPED_TRACE(format);
        // Each format gets a fresh fake whose every run fails after leaving partial bytes.
        FakeFfmpeg failing;
        failing.reply(-1, 1, "Conversion failed!\n", "", &partial);
        app.processes.delegate = &failing.processes;
        Json spec = {{"start", 0}, {"end", 1}, {"format", format}};
        auto exported =
            export_clip(app.handle(), source.string(), read_edit_spec(spec).value(), false);
        EXPECT_EQ(exported.error().text(), "ffmpeg: Conversion failed!");
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(media)) {
            // Everything in the media folder other than the source counts as a leftover.
            if (entry.path() != source) left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{});
    }
    EXPECT_TRUE(app.events.names().empty());
}

TEST_F(MediaLibrary, DiscardDeletesOnlyInsideTheCapturesFolder) {
    fs::path capture = local / "captures" / "zorvo-1.mp4";
    fs::path kept = media / "zorvo-2.mp4";
    fs::path thumb = local / "thumbs" / "t.png";
    write_file(capture);
    write_file(kept);
    write_file(thumb);
    // None of these four calls may delete: a file in the media folder, the same kind of file
    // reached through "..", a thumbnail reached through "captures/..", and a thumbnail named
    // directly. discard_clip returns nothing, so only the files left on disk show the outcome.
    discard_clip(app.handle(), kept.string());
    discard_clip(app.handle(), (local / ".." / ".." / "Videos" / "Zorvo" / "zorvo-2.mp4").string());
    discard_clip(app.handle(), (local / "captures" / ".." / "thumbs" / "t.png").string());
    discard_clip(app.handle(), thumb.string());
    discard_clip(app.handle(), capture.string());
    EXPECT_FALSE(fs::exists(capture));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(thumb));
}

TEST_F(MediaLibrary, APreviewCopyIsMadeOnlyForWhatThePageCannotPlayAndReusedWhileUnchanged) {
    fs::path h264 = media / "a.mp4", hevc = media / "b.mkv";
    write_file(h264);
    write_file(hevc);
    // Only h264 in yuv420p counts as playable by the page.
    app.page_media.playable = {{"h264", "yuv420p"}};
    fake.reply(0, 1,
               "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), "
               "yuv420p(progressive), 64x48\n");
    // A playable source is answered with its own path after a single probe, with no copy, no
    // preview folder and no event.
    EXPECT_EQ(prepare_preview(app.handle(), h264.string()).value(), h264.string());
    EXPECT_FALSE(fs::exists(local / "preview"));
    EXPECT_EQ(app.events.names(), V{});

    const std::string hevc_list = "  Stream #0:0: Video: hevc (Main), yuv420p(tv), 64x48\n";
    // For hevc, run 1 probes, run 2 writes the copy, and run 3 is the probe for the later repeat
    // call.
    fake.reply(1, 1, hevc_list).writes(2, "copy");
    fake.reply(3, 1, hevc_list);
    auto copy = prepare_preview(app.handle(), hevc.string());
    ASSERT_TRUE(copy.ok()) << copy.error().text();
    EXPECT_EQ(fs::path(*copy).parent_path(), local / "preview");
    EXPECT_TRUE(fs::path(*copy).filename().string().ends_with("_preview.mp4"));
    EXPECT_TRUE(fs::path(*copy).filename().string().starts_with("b-"));
    auto calls = fake.calls();
    expect_read_through_descriptor(fake, calls, 1, "data");
    expect_read_through_descriptor(fake, calls, 2, "data");
    // The probe gives ffmpeg an input and no output. ffmpeg then lists the streams and exits 1,
    // which is why the replies use code 1.
    EXPECT_EQ(calls[1], (V{"-i", "IN", "-hide_banner"}));
    EXPECT_EQ(calls[2], (V{"-y", "-i", "IN", "-vf", std::string(kEvenFrameFilter), "-c:v",
                           "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p",
                           "-movflags", "+faststart", temp_output_path(*copy).string()}));
    // The page is told, before the copy is made, that it is being made.
    auto events = app.events.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "preview-preparing");
    EXPECT_EQ(events[0].payload, R"({"path":")" + hevc.string() + R"("})");
    EXPECT_EQ(prepare_preview(app.handle(), hevc.string()).value(), *copy);
    // Four runs in all: probe h264, probe hevc, encode, probe again. The repeat found its copy
    // unchanged and raised no second event.
    EXPECT_EQ(fake.calls().size(), 4u);  // the second call only probes
    EXPECT_EQ(app.events.events().size(), 1u);
}

TEST_F(MediaLibrary, AChangedSourceReplacesItsOwnPreviewCopyAndNoOtherSourcesCopy) {
    fs::path source = media / "b.mkv", other = media / "b.mov";
    write_file(source, "first");
    write_file(other);
    set_mtime(source, 1000);
    const std::string hevc_list = "Stream #0:0: Video: hevc (Main)\n";
    app.page_media.playable = {{"h264", "yuv420p"}};
    // The runs go: other's probe and copy, the first version's probe and copy, then the second
    // version's probe and copy.
    fake.reply(0, 1, hevc_list).writes(1, "other copy");
    fake.reply(2, 1, hevc_list).writes(3, "first copy");
    fake.reply(4, 1, hevc_list).writes(5, "second copy");
    auto other_copy = prepare_preview(app.handle(), other.string());
    auto first = prepare_preview(app.handle(), source.string());
    ASSERT_TRUE(other_copy.ok() && first.ok());

    // Saved again over the same name: same stem and folder, new size and time.
    write_file(source, "second version");
    set_mtime(source, 2000);
    auto second = prepare_preview(app.handle(), source.string());
    ASSERT_TRUE(second.ok()) << second.error().text();
    // The new size and time give the changed source a new copy name.
    EXPECT_NE(*second, *first);
    EXPECT_EQ(fake.calls().size(), 6u);

    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(local / "preview")) left.insert(e.path().string());
    // The first version's copy is gone, while the copy of b.mov, which shares the stem b, is kept.
    EXPECT_EQ(left, (std::set<std::string>{*other_copy, *second}));
}

// ffmpeg's stream list as the probe reads it: the first video stream that is no attached cover,
// and whether there is sound.
TEST(StreamList, ReadsTheFirstPictureAndTheSound) {
    struct Case {
        std::string list;
        std::optional<VideoFormat> video;
        bool sound;
    };
    // Case by case: the 10-bit pixel format is kept whole; "yuv420p(tv, progressive)" is cut at
    // the parenthesis; a cover picture marked "(attached pic)" is no video; a stream with no pixel
    // format gives an empty one; an error line gives neither video nor sound.
    const Case cases[] = {
        {"  Stream #0:0[0x1](und): Video: h264 (High 10) (avc1 / 0x31637661), "
         "yuv420p10le(progressive), 64x48 [SAR 1:1 DAR 4:3], 14 kb/s\n"
         "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono\n",
         VideoFormat{"h264", "yuv420p10le"}, true},
        {"  Stream #0:0: Video: av1 (libdav1d) (Main) (av01 / 0x31307661), yuv420p(tv, "
         "progressive), 64x48\n",
         VideoFormat{"av1", "yuv420p"}, false},
        {"  Stream #0:0: Audio: aac (LC), 44100 Hz, stereo\n"
         "  Stream #0:1: Video: mjpeg (Baseline), yuvj420p(pc, bt470bg/unknown/unknown), "
         "600x600, 90k tbn (attached pic)\n",
         std::nullopt, true},
        {"  Stream #0:0: Video: hevc (Main)\n", VideoFormat{"hevc", ""}, false},
        {"/proc/self/fd/3: Invalid data found when processing input\n", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        StreamList read = read_stream_list(c.list);
        EXPECT_EQ(read.video, c.video);
        EXPECT_EQ(read.sound, c.sound);
    }
}

TEST(PreviewCopyName, DiffersForAnotherFolderOrAnotherVersion) {
    // The copy name depends on the folder, the extension and both numbers. A name that is only
    // ".mkv" is used whole as the stem before the hyphen.
    auto a = preview_copy_name("/x/clip.mkv", 10, 1);
    EXPECT_NE(a, preview_copy_name("/y/clip.mkv", 10, 1));
    EXPECT_NE(a, preview_copy_name("/x/clip.mov", 10, 1));
    EXPECT_NE(a, preview_copy_name("/x/clip.mkv", 10, 2));
    EXPECT_TRUE(preview_copy_name("/x/.mkv", 1, 1).starts_with(".mkv-"));
}

TEST(XdgDesktopOpener, RevealsThroughTheFileManagerWithAPercentEncodedUri) {
    // Spaces, quotes, commas and brackets are percent-encoded.
    EXPECT_EQ(file_uri("/home/a b/it's,[x].mp4"), "file:///home/a%20b/it%27s%2C%5Bx%5D.mp4");
    auto args = show_items_args("/v/a'b.mp4");
    // Element 10 is an array literal with the URI in single quotes. The quote inside the name is
    // encoded as %27, so it cannot close the literal.
    EXPECT_EQ(args[10], "['file:///v/a%27b.mp4']");
    testing::FakeProcessRunner none;
    XdgDesktopOpener opener(none);
    EXPECT_EQ(opener.open_url("javascript:alert(1)").error().text(),
              "refused to open this address: javascript:alert(1)");
    // javascript: is refused outright, and a file: URL gets a Message error. https is allowed but
    // fails as Io, since the runner named none answers nothing.
    EXPECT_EQ(opener.open_url("file:///etc/passwd").error().kind(), AppError::Kind::Message);
    EXPECT_EQ(opener.open_url("https://example.com").error().kind(), AppError::Kind::Io);
}

// Records what the opener asks for; every D-Bus call fails, as where no file manager answers.
class RecordingRunner final : public ProcessRunner {
  public:
    std::vector<V> runs, started;
    // Records the program and its arguments, then reports exit code 1 for every run.
    Result<ProcessOutcome> run(const ProcessRequest& request) override {
        V call{request.program.string()};
        call.insert(call.end(), request.args.begin(), request.args.end());
        runs.push_back(call);
        ProcessOutcome failed;
        failed.code = 1;
        return failed;
    }
    // Records the detached start and always reports success.
    Status start_detached(const fs::path& program, const V& args) override {
        V call{program.string()};
        call.insert(call.end(), args.begin(), args.end());
        started.push_back(call);
        return {};
    }
};

TEST(XdgDesktopOpener, OpensWithOneArgumentAndFallsBackToTheFolderForReveal) {
    RecordingRunner runner;
    XdgDesktopOpener opener(runner);
    ASSERT_TRUE(opener.open_path("/v/a & b;$(x).mp4").ok());
    ASSERT_TRUE(opener.reveal("/v/clip.mp4").ok());
    ASSERT_TRUE(opener.open_url("mailto:someone@example.com").ok());
    // Only the reveal ran a process and waited for it, through gdbus. When that failed, it fell
    // back to opening the parent folder "/v" with xdg-open.
    ASSERT_EQ(runner.runs.size(), 1u);
    EXPECT_EQ(runner.runs[0][0], "gdbus");
    // The path with shell characters is passed to xdg-open as one argument.
    EXPECT_EQ(runner.started, (std::vector<V>{{"xdg-open", "/v/a & b;$(x).mp4"},
                                              {"xdg-open", "/v"},
                                              {"xdg-open", "mailto:someone@example.com"}}));
}

TEST_F(MediaLibrary, AnExportWithAForeignFontIsRefusedAsAnArgumentErrorBeforeAnythingRuns) {
    fs::path source = media / "clip.mp4";
    write_file(source);
    auto table = build_command_table();
    // The font value carries an ffmpeg filter option that names a file to read.
    Json args = Json::parse(R"({"path": "", "upload": false, "spec": {"start": 0, "end": 1,
        "text": [{"text": "a", "x": 0, "y": 0, "size": 9, "color": "#000000",
                  "font": "x:textfile=/etc/passwd"}]}})");
    // The path is set after parsing, so it needs no escaping inside the raw JSON.
    args["path"] = source.string();
    // Going through the command table checks the argument error as a page would see it, with the
    // argument and command named.
    auto answer = (*table.find("export_clip"))(app.handle(), CommandArgs("export_clip", args));
    ASSERT_FALSE(answer.ok());
    EXPECT_TRUE(
        answer.error().text().starts_with("invalid argument `spec` of command `export_clip`: "
                                          "unsupported font `x:textfile=/etc/passwd`"))
        << answer.error().text();
    // The refusal came before any ffmpeg run.
    EXPECT_TRUE(fake.calls().empty());
}

TEST(MediaCommands, JoinTheTable) {
    auto table = build_command_table();
    for (const char* name :
         {"export_clip", "discard_clip", "prepare_preview", "local_thumbnail", "list_local_files",
          "open_local_file", "reveal_in_finder", "delete_local_file", "upload_local_file"}) {
        // find returns null for a name that is not registered.
        EXPECT_NE(table.find(name), nullptr) << name;
    }
}

}  // namespace
}  // namespace zorvo
