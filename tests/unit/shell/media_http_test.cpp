#include "shell/media_http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/linux/loopback_media_server.h"
#include "support/child_process.h"
#include "support/fake_app.h"
#include "support/private_files.h"
#include "support/swapped_name.h"
#include "support/temp_dir.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

struct MediaFolder {
    testing::TempDir temp;
    fs::path media = temp / "Videos";
    fs::path clip = media / "clip.mp4";
    fs::path secret = temp / "secret.txt";
    MediaFolder() {
        fs::create_directories(media);
        std::ofstream(clip, std::ios::binary) << "0123456789";
        std::ofstream(secret) << "key";
    }
    FilePlaces scope() const { return FilePlaces{std::vector<fs::path>{media}, {}}; }
    // The shell's answers over this folder, as the program gives them to the loopback server.
    LoopbackMediaServer::Answer answer() const {
        return [this](std::string_view token, std::string_view head) {
            return answer_media_http(scope(), token, head);
        };
    }
};

// The target of a media URL for a file: the token, then the percent-encoded absolute path.
std::string target(std::string_view token, const fs::path& path) {
    std::string out = "/" + std::string(token) + "/";
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            out += char(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// Where the file an answer streams from lies.
fs::path opened_file(const UniqueFd& file) {
    std::error_code ec;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(file.get()), ec);
}

std::string status_line(const std::string& head) {
    return head.substr(0, head.find("\r\n"));
}

TEST(MediaHttp, AnswersLikeTheAssetSchemeBehindTheToken) {
    MediaFolder f;
    struct Case {
        std::string request;
        std::string status;
        bool streams_file;
    };
    std::string clip = target(kToken, f.clip);
    std::vector<Case> cases = {
        {"GET " + clip + " HTTP/1.1\r\nHost: x\r\n", "HTTP/1.1 200 OK", true},
        {"GET " + clip + "?t=1 HTTP/1.1\r\nrange:  bytes=2-4\r\n", "HTTP/1.1 206 Partial Content",
         true},
        {"HEAD " + clip + " HTTP/1.1\r\n", "HTTP/1.1 200 OK", false},
        {"GET " + clip + " HTTP/1.1\r\nRange: bytes=50-\r\n", "HTTP/1.1 416 Range Not Satisfiable",
         false},
        {"GET " + target(kToken, f.secret) + " HTTP/1.1\r\n", "HTTP/1.1 403 Forbidden", false},
        {"GET " + target(kToken, f.media / "none.mp4") + " HTTP/1.1\r\n", "HTTP/1.1 404 Not Found",
         false},
        // A wrong or missing token looks like a missing file.
        {"GET " + target("0123456789abcdef0123456789abcdeX", f.clip) + " HTTP/1.1\r\n",
         "HTTP/1.1 404 Not Found", false},
        {"GET /" + f.clip.string() + " HTTP/1.1\r\n", "HTTP/1.1 404 Not Found", false},
        {"POST " + clip + " HTTP/1.1\r\n", "HTTP/1.1 405 Method Not Allowed", false},
        {"nonsense\r\n", "HTTP/1.1 400 Bad Request", false},
    };
    for (const auto& c : cases) {
        auto answer = answer_media_http(f.scope(), kToken, c.request);
        EXPECT_EQ(status_line(answer.head), c.status) << c.request;
        EXPECT_EQ(bool(answer.file), c.streams_file) << c.request;
        EXPECT_NE(answer.head.find("Connection: close\r\n"), std::string::npos) << c.request;
        EXPECT_NE(answer.head.find("Content-Length: "), std::string::npos) << c.request;
    }
    auto ranged = answer_media_http(f.scope(), kToken, cases[1].request);
    EXPECT_EQ(ranged.pieces, (std::vector<BodyPiece>{{"", 2, 3}}));
    EXPECT_NE(ranged.head.find("Content-Range: bytes 2-4/10\r\n"), std::string::npos);
    EXPECT_NE(ranged.head.find("Access-Control-Allow-Origin: zorvo://localhost\r\n"),
              std::string::npos);
    // HEAD tells the length of what GET would send, and sends none of it.
    auto head = answer_media_http(f.scope(), kToken, cases[2].request);
    EXPECT_NE(head.head.find("Content-Length: 10\r\n"), std::string::npos);
    EXPECT_TRUE(head.head.ends_with("\r\n\r\n"));
}

// Escaped "?" and "#" are part of the name, not a query or a fragment, and "+" is no blank.
TEST(MediaHttp, NamesWithReservedAndNonAsciiCharactersReachTheirFile) {
    MediaFolder f;
    for (const std::string& name :
         std::vector<std::string>{"a&b<c>%20#hash?.png", "q \"d\" 's' +1=2;x(1)!*.png",
                                  "café 日本 🎬.mp4", std::string(196, 'n') + ".png"}) {
        std::ofstream(f.media / name, std::ios::binary) << name;
        auto asset = answer_asset_request(f.scope(), target("", f.media / name).substr(1), "");
        EXPECT_EQ(asset.response.status, 200) << name;
        EXPECT_EQ(opened_file(asset.file), f.media / name) << name;
        auto media = answer_media_http(f.scope(), kToken,
                                       "GET " + target(kToken, f.media / name) + " HTTP/1.1\r\n");
        EXPECT_EQ(status_line(media.head), "HTTP/1.1 200 OK") << name;
        EXPECT_EQ(opened_file(media.file), f.media / name) << name;
    }
}

// A connection to the server at a media URL base, or -1.
int connect_to(const std::string& base) {
    std::string rest = base.substr(std::string("http://127.0.0.1:").size());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(std::stoi(rest.substr(0, rest.find('/')))));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Connections to the server at `base` that the kernel holds until the server accepts them (the
// accept queue of its listening socket), or -1 when no such socket is listed.
int unaccepted(const std::string& base) {
    std::string rest = base.substr(std::string("http://127.0.0.1:").size());
    const int port = std::stoi(rest.substr(0, rest.find('/')));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        // 0A: listening; for a listening socket the receive queue counts unaccepted connections.
        if (state != "0A" || std::stoi(local.substr(local.find(':') + 1), nullptr, 16) != port) {
            continue;
        }
        return std::stoi(queues.substr(queues.find(':') + 1), nullptr, 16);
    }
    return -1;
}

// One request over a real connection to the server; the whole answer as received.
std::string fetch(const std::string& base, const std::string& request) {
    int fd = connect_to(base);
    if (fd < 0) return "no connection";
    (void)!::write(fd, request.data(), request.size());
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, size_t(n));
    ::close(fd);
    return answer;
}

// The head of an answer over a real connection and the number of body bytes after it, without
// keeping the body.
struct CountedAnswer {
    std::string head;
    uint64_t body_bytes = 0;
};
CountedAnswer fetch_counted(const std::string& base, const std::string& request) {
    CountedAnswer answer;
    int fd = connect_to(base);
    if (fd < 0) return answer;
    (void)!::write(fd, request.data(), request.size());
    std::string start;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        if (answer.head.empty()) {
            start.append(buffer, size_t(n));
            size_t end = start.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            answer.head = start.substr(0, end + 4);
            answer.body_bytes = start.size() - answer.head.size();
        } else {
            answer.body_bytes += uint64_t(n);
        }
    }
    ::close(fd);
    return answer;
}

// Polls check until it holds or the time is up.
struct DeadlineWait {
    static bool until(std::chrono::milliseconds limit, const std::function<bool()>& check) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (check()) return true;
        }
        return check();
    }
};

long peak_resident_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string token_of(const std::string& base) {
    std::string token = base.substr(base.find('/', 7) + 1);
    token.pop_back();
    return token;
}

// A header naming the same bytes over and over must not make the server build a multipart answer
// the size of the file times the number of ranges.
TEST(LoopbackMediaServer, OverlappingRangesKeepMemoryFlatAndAnswerTheFileOnce) {
    MediaFolder f;
    const std::string big(200000, 'v');
    std::ofstream(f.clip, std::ios::binary) << big;
    auto server = LoopbackMediaServer::start(f.answer());
    ASSERT_TRUE(server.ok()) << fmt_error(server.error());
    const std::string& base = (*server)->url_base();
    std::string ranges;
    for (int i = 0; i < 1000; ++i) ranges += i ? ",0-" : "0-";

    long before = peak_resident_kib();
    CountedAnswer answer = fetch_counted(
        base, "GET " + target(token_of(base), f.clip) +
                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=" + ranges + "\r\n\r\n");
    long grown_kib = peak_resident_kib() - before;

    EXPECT_TRUE(answer.head.starts_with("HTTP/1.1 200 OK\r\n")) << answer.head;
    EXPECT_NE(answer.head.find("Content-Length: 200000\r\n"), std::string::npos) << answer.head;
    EXPECT_EQ(answer.body_bytes, 200000u);
    // The faulty answer held 200 MB; a streamed one holds a chunk at a time.
    EXPECT_LT(grown_kib, 32 * 1024);
}

// Connections that trickle their request head a byte at a time: real requests are answered while
// they wait, and each is closed once its head is overdue.
TEST(LoopbackMediaServer, SlowRequestHeadsNeitherLockOutOthersNorStayOpen) {
    MediaFolder f;
    auto server = LoopbackMediaServer::start(f.answer(), std::chrono::seconds(1));
    ASSERT_TRUE(server.ok()) << fmt_error(server.error());
    const std::string& base = (*server)->url_base();
    std::vector<int> slow;
    for (int i = 0; i < 40; ++i) {
        int fd = connect_to(base);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "G", 1), 1);
        slow.push_back(fd);
    }
    std::string answer =
        fetch(base, "GET " + target(token_of(base), f.clip) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n0123456789")) << answer;

    // One keeps sending a byte now and then; the server ends it all the same.
    int trickle = slow.front();
    bool closed = DeadlineWait::until(std::chrono::seconds(60), [&] {
        pollfd ready{trickle, POLLIN, 0};
        if (::poll(&ready, 1, 100) > 0) {
            char byte;
            if (::recv(trickle, &byte, 1, MSG_DONTWAIT) <= 0) return true;
        }
        return ::send(trickle, "E", 1, MSG_NOSIGNAL) != 1;
    });
    EXPECT_TRUE(closed) << "a head sent a byte at a time kept its connection open";
    for (int fd : slow) ::close(fd);
}

TEST(LoopbackMediaServer, ServesFileBytesToItsTokenOnly) {
    MediaFolder f;
    auto server = LoopbackMediaServer::start(f.answer());
    ASSERT_TRUE(server.ok()) << fmt_error(server.error());
    const std::string& base = (*server)->url_base();
    ASSERT_TRUE(base.starts_with("http://127.0.0.1:")) << base;
    std::string token = token_of(base);
    EXPECT_EQ(token.size(), 32u);

    std::string ranged = fetch(base, "GET " + target(token, f.clip) +
                                         " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=3-\r\n\r\n");
    EXPECT_TRUE(ranged.starts_with("HTTP/1.1 206 Partial Content\r\n")) << ranged;
    EXPECT_TRUE(ranged.ends_with("\r\n\r\n3456789")) << ranged;
    std::string guessed =
        fetch(base, "GET " + target(std::string(32, 'a'), f.clip) + " HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(guessed.starts_with("HTTP/1.1 404 Not Found\r\n")) << guessed;

    // A client that connects and says nothing does not keep the server from stopping.
    int idle = connect_to(base);
    ASSERT_GE(idle, 0);
    // Once accepted, the server is waiting for its request head.
    ASSERT_TRUE(
        testing::wait_until([&] { return unaccepted(base) == 0; }, std::chrono::seconds(60)));
    server->reset();
    ::close(idle);
}

// The program's folders with its private files, served as the program serves them.
struct ServedFolders {
    testing::FakeApp app;
    testing::PrivateFiles own{app.temp.path()};
    std::unique_ptr<LoopbackMediaServer> server;
    ServedFolders() {
        auto started =
            LoopbackMediaServer::start([this](std::string_view token, std::string_view head) {
                return answer_media_http(asset_scope(app.handle()), token, head);
            });
        if (started) server = std::move(*started);
    }
    std::string get(const fs::path& path) {
        const std::string& base = server->url_base();
        return fetch(base, "GET " + target(token_of(base), path) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    }
};

// Another process of the user turns a capture into a link to the wrapping key and back while the
// page's player reads it: each answer is the picture whole, or a refusal.
TEST(LoopbackMediaServer, ANameSwappedWithALinkToThePrivateKeyNeverServesTheKey) {
    ServedFolders f;
    ASSERT_TRUE(f.server);
    // Longer than the key, so a length announced for the picture and filled with the key shows.
    const std::string picture(4096, 'p');
    testing::SwappedName swapped(f.own.captures() / "cur.png", picture, f.own.wrap_key());
    swapped.start();
    constexpr int kRequests = 1500;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int requests = 0, whole = 0, refused = 0, key = 0, other = 0;
    for (; requests < kRequests && std::chrono::steady_clock::now() < deadline; ++requests) {
        std::string answer = f.get(swapped.name());
        if (answer.find(testing::PrivateFiles::kPrivateMarker) != std::string::npos) {
            ++key;
        } else if (answer.starts_with("HTTP/1.1 200 OK\r\n") &&
                   answer.ends_with("\r\n\r\n" + picture)) {
            ++whole;
        } else if (answer.starts_with("HTTP/1.1 403 Forbidden\r\n")) {
            ++refused;
        } else {
            ++other;
        }
    }
    swapped.stop();
    EXPECT_EQ(key, 0) << "answers with the key's bytes of " << requests;
    EXPECT_EQ(other, 0) << "answers neither whole nor refused of " << requests;
    EXPECT_GT(whole, 0);
    EXPECT_GT(refused, 0);
    // The race leaves nothing behind: a picture is served, a missing name is missing.
    swapped.to_picture();
    EXPECT_TRUE(f.get(swapped.name()).starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(f.get(f.own.captures() / "gone.png").starts_with("HTTP/1.1 404 Not Found\r\n"));
}

// Hard links in the capture folder to each of the program's private files: the names are in
// scope, the files are not.
TEST(LoopbackMediaServer, RefusesHardLinksToPrivateFiles) {
    ServedFolders f;
    ASSERT_TRUE(f.server);
    for (const fs::path& link : f.own.hard_links_in(f.own.captures(), ".mp4")) {
        std::string answer = f.get(link);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 403 Forbidden\r\n")) << link << "\n" << answer;
    }
}

}  // namespace
}  // namespace zorvo
