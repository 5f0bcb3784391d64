// The thread that grabs the screen runs at a raised priority where the system grants one: set
// directly by a process allowed to (the tests run as root), lent by RealtimeKit to an unprivileged
// one; where neither is granted the capture runs as before, with its short slice. The capture
// leaves every other thread of the program as it was.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "capture/capture_session.h"
#include "platform/linux/av_video_encoder.h"
#include "platform/linux/thread_slice.h"
#include "platform/linux/x11_screen_source.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "unit/capture/system_servers.h"
#include "unit/capture/thread_scheduling.h"

namespace zorvo {
namespace {

using namespace std::chrono_literals;
using testing::ChildOptions;
using testing::ChildProcess;
using testing::lower_nice_allowed_directly;
using testing::PrivateXServer;
using testing::ThreadScheduling;

// The nice value the grabbing thread asks for.
constexpr int kRaisedNice = -10;

// Whether this process may make a thread real-time itself.
bool realtime_allowed_directly() {
    bool allowed = false;
    std::thread([&] {
        sched_param param{};
        param.sched_priority = 1;
        allowed = sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
    }).join();
    return allowed;
}

// Whether this kernel gives an ordinary thread a slice of its choosing.
bool kernel_takes_custom_slices() {
    bool taken = false;
    std::thread([&] { taken = shorten_calling_thread_slice(1ms); }).join();
    return taken;
}

class GrabPriorityOnXvfb : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new PrivateXServer(640, 360); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start"; }
    static PrivateXServer* server_;
    testing::TempDir dir;
};
PrivateXServer* GrabPriorityOnXvfb::server_ = nullptr;

// Only the grabbing thread is raised, to nice -10 with its short slice kept: the encoder's threads,
// started from it, keep the nice value of the thread that started the recording, and threads the
// grabbing one may start later go back to ordinary.
TEST_F(GrabPriorityOnXvfb, TheGrabbingThreadAloneRunsAtARaisedPriority) {
    if (!lower_nice_allowed_directly()) GTEST_SKIP() << "this process may not lower a nice value";
    auto before = testing::own_threads();
    X11ScreenSource screens(server_->display());
    AvVideoEncoderFactory encoders;
    CaptureSessionOptions options;
    options.monitor = {"screen", 0, 0, 640, 360, true};
    options.allow_hardware = false;
    CaptureFlags flags;
    flags.output_path = dir / "rec.mp4";
    flags.width = 640;
    flags.height = 360;
    flags.frame_rate = 30;
    // Started from a thread one nice step down, which the capture's threads inherit.
    std::optional<Result<CaptureSessionHandle>> session;
    int starter_nice = 0;
    std::thread([&] {
        setpriority(PRIO_PROCESS, id_t(gettid()), getpriority(PRIO_PROCESS, id_t(gettid())) + 1);
        starter_nice = getpriority(PRIO_PROCESS, id_t(gettid()));
        session.emplace(start_capture_session(screens, encoders, options, flags));
    }).join();
    ASSERT_TRUE(session->ok()) << fmt_error(session->error());
    auto control = (*session)->control;
    ASSERT_TRUE(testing::wait_until([&] { return control->frames_encoded.load() >= 10; }, 60s));
    auto during = testing::own_threads();
    ASSERT_TRUE(stop_capture_session(std::move(**session)).ok());

    std::vector<ThreadScheduling> raised, others;
    for (const auto& [thread, scheduling] : during) {
        if (before.contains(thread)) continue;
        (scheduling.nice == kRaisedNice ? raised : others).push_back(scheduling);
    }
    ASSERT_EQ(raised.size(), 1u) << "one raised thread, the grabbing one";
    EXPECT_EQ(raised[0].policy, SCHED_OTHER | SCHED_RESET_ON_FORK);
    if (kernel_takes_custom_slices()) {
        EXPECT_EQ(raised[0].slice_ns, 1'000'000);
    }
    EXPECT_FALSE(others.empty()) << "the encoder runs threads of its own";
    for (const auto& scheduling : others) {
        EXPECT_EQ(scheduling.policy, SCHED_OTHER);
        EXPECT_EQ(scheduling.nice, starter_nice);
    }
}

// A message bus of its own with RealtimeKit on it, and the authority RealtimeKit asks, told to
// grant anyone what RealtimeKit lends (through a rule seen only in the authority's own mount
// namespace).
class PrivateRealtimeKit {
  public:
    PrivateRealtimeKit() {
        std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
        socket_ = (dir_ / "bus").string();
        std::ofstream(dir_ / "bus.conf")
            << "<busconfig><type>system</type><listen>unix:path=" << socket_
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
               "<allow own=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
               "</policy></busconfig>\n";
        std::filesystem::create_directory(dir_ / "rules");
        std::filesystem::permissions(dir_ / "rules", std::filesystem::perms(0755));
        std::ofstream(dir_ / "rules" / "10-real-time.rules")
            << "polkit.addRule(function(action, subject) {\n"
               "  if (action.id.indexOf(\"org.freedesktop.RealtimeKit1.\") == 0)\n"
               "    return polkit.Result.YES;\n"
               "});\n";
        std::filesystem::permissions(dir_ / "rules" / "10-real-time.rules",
                                     std::filesystem::perms(0644));
        bus_ = ChildProcess({"dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(),
                             "--nofork", "--print-address"},
                            ChildOptions::reading_output());
        if (!bus_.read_line(60s)) return;
        ChildOptions options;
        options.env = environment();
        authority_ = ChildProcess(
            {"unshare", "--mount", "sh", "-c",
             "mount --bind " + (dir_ / "rules").string() + " /etc/polkit-1/rules.d && exec " +
                 std::string(kPolkitd) + " --no-debug"},
            options);
        realtime_kit_ = ChildProcess(
            {kRealtimeKit, "--no-canary", "--no-chroot", "--no-drop-privileges"}, options);
        ready_ = testing::wait_until(
            [&] { return on_bus("org.freedesktop.PolicyKit1") && on_bus(kService); }, 60s, 50ms);
    }
    static bool installed() {
        return std::filesystem::exists(kPolkitd) && std::filesystem::exists(kRealtimeKit);
    }
    // The authority's rule is mounted in a mount namespace of its own, which a container may
    // refuse.
    static bool can_mount_privately() {
        return testing::run_program({"unshare", "--mount", "mount", "--bind", "/tmp", "/mnt"}, 30s)
                   .exit_code == 0;
    }
    bool ready() const { return ready_; }
    std::string address() const { return "unix:path=" + socket_; }

  private:
    static constexpr const char* kService = "org.freedesktop.RealtimeKit1";
    static constexpr const char* kPolkitd = "/usr/lib/polkit-1/polkitd";
    static constexpr const char* kRealtimeKit = "/usr/libexec/rtkit-daemon";

    testing::Environment environment() const {
        return {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}, {"DBUS_SYSTEM_BUS_ADDRESS", address()}};
    }
    bool on_bus(const std::string& name) const {
        auto answer = testing::run_program(
            {"gdbus", "call", "--system", "--dest", "org.freedesktop.DBus", "--object-path",
             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name},
            10s, environment());
        return answer.exit_code == 0 && answer.output.find("true") != std::string::npos;
    }

    testing::TempDir dir_;
    std::string socket_;
    ChildProcess bus_, authority_, realtime_kit_;
    bool ready_ = false;
};

struct ProbeReport {
    int exit_code = -1;
    std::string output;
    long long frames = -1;
    int policy = -1;
    int priority = -1;
    int nice = 99;
    long long slice_ns = -1;
};

ProbeReport read_report(const testing::ProcessResult& run) {
    ProbeReport report;
    report.exit_code = run.exit_code;
    report.output = run.output;
    auto at = run.output.find("frames=");
    if (at != std::string::npos) {
        std::sscanf(run.output.c_str() + at,
                    "frames=%lld policy=%d priority=%d nice=%d slice_ns=%lld", &report.frames,
                    &report.policy, &report.priority, &report.nice, &report.slice_ns);
    }
    return report;
}

const char* const kProbe = ZORVO_BINARY_DIR "/tests/unit/capture/zorvo_grab_priority_probe";

// Records with the probe as the unprivileged user nobody (no real-time priority and no lower nice
// value of its own) with `bus` as the system bus.
ProbeReport record_as_nobody(const std::string& display, const std::filesystem::path& dir,
                             const std::string& bus) {
    auto out = dir / "nobody";
    std::filesystem::create_directory(out);
    std::filesystem::permissions(dir, std::filesystem::perms(0755));
    std::filesystem::permissions(out, std::filesystem::perms(0777));
    return read_report(testing::run_program(
        {"prlimit", "--rtprio=0:0", "--nice=0:0", "--", "setpriv", "--reuid=nobody",
         "--regid=nogroup", "--clear-groups", "--", kProbe, (out / "rec.mp4").string()},
        120s,
        testing::Environment{{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"},
                             {"DISPLAY", display},
                             {"DBUS_SYSTEM_BUS_ADDRESS", bus},
                             {"HOME", out.string()}}));
}

// A real-time thread of the program's own libraries may spin without blocking (a web view's
// message thread yielding in a loop); the capture must not set the program a real-time CPU limit
// that the kernel enforces by killing the whole process.
TEST_F(GrabPriorityOnXvfb, AnotherRealTimeThreadOfTheProgramSpinsOnWhileTheCaptureRuns) {
    if (!realtime_allowed_directly()) GTEST_SKIP() << "this process may not set a real-time policy";
    auto out = dir / "spinning.mp4";
    auto report = read_report(
        testing::run_program({kProbe, out.string(), "--spinning-realtime-thread"}, 120s,
                             testing::Environment{{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"},
                                                  {"DISPLAY", server_->display()},
                                                  {"HOME", dir.path().string()}}));
    EXPECT_EQ(report.exit_code, 0) << "the probe was ended: " << report.output;
    EXPECT_NE(report.output.find("spun=1"), std::string::npos) << report.output;
    EXPECT_GE(report.frames, 10);
}

TEST_F(GrabPriorityOnXvfb, RealtimeKitLendsTheGrabbingThreadARaisedPriorityWhenUnprivileged) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to run the bus's authority and another user";
    if (!PrivateRealtimeKit::installed()) GTEST_SKIP() << "rtkit or polkitd is not installed";
    if (!PrivateRealtimeKit::can_mount_privately()) GTEST_SKIP() << "no private mount namespace";
    PrivateRealtimeKit realtime_kit;
    ASSERT_TRUE(realtime_kit.ready()) << "the private RealtimeKit did not start";
    auto report = record_as_nobody(server_->display(), dir.path(), realtime_kit.address());
    ASSERT_EQ(report.exit_code, 0) << report.output;
    EXPECT_GE(report.frames, 10);
    EXPECT_EQ(report.nice, kRaisedNice) << report.output;
    EXPECT_EQ(report.policy & ~SCHED_RESET_ON_FORK, SCHED_OTHER) << report.output;
    if (kernel_takes_custom_slices()) {
        EXPECT_EQ(report.slice_ns, 1'000'000);
    }
}

TEST_F(GrabPriorityOnXvfb, WithoutAnyGrantTheCaptureRunsOrdinaryWithItsShortSlice) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    auto report =
        record_as_nobody(server_->display(), dir.path(), "unix:path=" + (dir / "no-bus").string());
    ASSERT_EQ(report.exit_code, 0) << report.output;
    EXPECT_GE(report.frames, 10);
    EXPECT_EQ(report.policy, SCHED_OTHER) << report.output;
    // The nice value it was started with (the probe inherits this test's).
    EXPECT_EQ(report.nice, getpriority(PRIO_PROCESS, id_t(gettid()))) << report.output;
    if (kernel_takes_custom_slices()) {
        EXPECT_EQ(report.slice_ns, 1'000'000);
    }
}

}  // namespace
}  // namespace zorvo
