/*
 * Starts the desktop program and runs it to its end. It prepares the process, claims the single
 * instance, checks the embedded pages on a big-stack thread and opens the display. It then builds
 * every service as a local of run_program and wires them into one AppHandle, which the command
 * table, page host, shortcut handler and second-instance listener hold by reference. The program
 * always leaves through std::_Exit once the loop returns or start-up fails, so these locals'
 * destructors never run there and running jobs end with the process.
 */
#include "app/program/program.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/app_folders.h"
#include "app/app_handle.h"
#include "app/app_setup.h"
#include "app/hotkeys.h"
#include "app/program/program_hooks.h"
#include "app/shell_services.h"
#include "app/startup_hooks.h"
#include "capture/capture_services.h"
#include "commands/all_commands.h"
#include "core/atomic_file.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/task_runtime.h"
#include "discord/discord_rpc.h"
#include "discord/image_probe.h"
#include "platform/app_lifecycle.h"
#include "platform/linux/av_video_encoder.h"
#include "platform/linux/ayatana_tray.h"
#include "platform/linux/gtk_desktop.h"
#include "platform/linux/gtk_main_thread.h"
#include "platform/linux/heap_release.h"
#include "platform/linux/posix_process_runner.h"
#include "platform/linux/proc_process_list.h"
#include "platform/linux/pulse_audio_devices.h"
#include "platform/linux/raised_thread_priorities.h"
#include "platform/linux/runtime_folder.h"
#include "platform/linux/secret_service_store.h"
#include "platform/linux/unix_single_instance.h"
#include "platform/linux/web_extension_folder.h"
#include "platform/linux/web_script_tiers.h"
#include "platform/linux/webkit_page_media.h"
#include "platform/linux/x11_screen_source.h"
#include "platform/linux/x11_shortcuts.h"
#include "platform/linux/xdg_autostart.h"
#include "platform/linux/xdg_desktop_opener.h"
#include "platform/linux/xdg_folders.h"
#include "recording/recorder.h"
#include "shell/page_table.h"
#include "shell/shell_page_host.h"
#include "updater/self_updater.h"
#include "upload/account.h"
#include "upload/secret_box.h"
#include "upload/tavix_services.h"

namespace zorvo {

namespace fs = std::filesystem;

namespace {

// Checks what the windows need before anything is shown: the embedded main page decompresses.
Status build_app_context() {
    // Fails only when the main page cannot be answered from the embedded build; the page itself is
    // dropped.
    auto main_page = answer_page_request(embedded_pages(), "/index.html");
    if (!main_page) return main_page.error();
    return {};
}

// Runs fn on a thread with an 8 MiB stack and waits for it; false when no such thread can start.
bool run_on_big_stack(void (*fn)(void*), void* arg) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The attributes only shape the new thread, so they are destroyed right after pthread_create,
    // whether the thread started or not.
    pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
    // fn and arg travel together in a struct on this frame; the join below keeps that frame alive
    // until the thread is done with it.
    struct Call {
        void (*fn)(void*);
        void* arg;
    } call{fn, arg};
    pthread_t thread;
    int started = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
            auto* c = static_cast<Call*>(data);
            c->fn(c->arg);
            return nullptr;
        },
        &call);
    pthread_attr_destroy(&attr);
    // false only when no thread started; otherwise fn has finished by the time this returns.
    if (started != 0) return false;
    pthread_join(thread, nullptr);
    return true;
}

fs::path executable_path() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // On failure the bare name is returned, so callers always get a non-empty path.
    return ec ? fs::path("zorvo") : self;
}

// The product icon of the page build, as the windows' icon and, written to the runtime folder,
// the tray's. Returns the folder holding app.zorvo.capture.png, or empty (a themed icon is used).
std::string install_product_icon(const fs::path& runtime_folder) {
    // Only the first /icon.png entry is used; a page build without one keeps the themed icon.
    for (const EmbeddedFile& file : embedded_pages()) {
        if (std::string_view(file.path) != "/icon.png") continue;
        auto bytes = brotli_decompress(file.data, file.size);
        if (!bytes) return {};
        // The windows get the icon even when there is no runtime folder for the tray's copy.
        gtk_desktop::set_window_icon(*bytes);
        if (runtime_folder.empty()) return {};
        fs::path folder = runtime_folder / "app.zorvo.capture-icons";
        std::error_code ec;
        fs::create_directories(folder, ec);
        // Written atomically, so the tray reads either the whole file or none. Any failure returns
        // empty, and the tray then falls back to the themed name.
        if (ec || !write_file_atomically(folder / "app.zorvo.capture.png", *bytes)) return {};
        return folder.string();
    }
    return {};
}

fs::path config_home() {
    // A relative or empty XDG_CONFIG_HOME is ignored. For example, with it set to "cfg" and HOME
    // to /home/u, the result is /home/u/.config.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        return config;
    }
    const char* home = std::getenv("HOME");
    // Without HOME the result is /.config.
    return fs::path(home != nullptr ? home : "/") / ".config";
}

}  // namespace

int run_program(int argc, char** argv, WebShellOptions options) {
    gtk_desktop::prepare_process();
    return_large_blocks_at_once();
    keep_web_scripts_below_top_tier();

    // Without a runtime folder of our own there is no lock and no socket that another user
    // could hold: this launch then runs on its own.
    auto own_folder = runtime_folder();
    if (!own_folder) {
        log_line("[instance] " + own_folder.error().text() +
                 "; running without the single-instance socket");
    }
    fs::path runtime_dir = own_folder ? *own_folder : fs::path();
    UnixSingleInstance instance(runtime_dir);
    // A Second launch ends at once with 0, and the running instance hears of it through listen
    // below. Failed carries on like First, so a broken socket never keeps the program from
    // starting.
    switch (instance.claim()) {
        case UnixSingleInstance::Role::Second:
            return 0;
        case UnixSingleInstance::Role::Failed:
        case UnixSingleInstance::Role::First:
            break;
    }

    // Starts as an error, so the result stays failed unless build_app_context writes over it.
    Status context = AppError::message("not built");
    // A thread that cannot start ends the program with 101, as does a failed check; no window
    // exists yet.
    if (!run_on_big_stack([](void* out) { *static_cast<Status*>(out) = build_app_context(); },
                          &context)) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        return 101;
    }
    if (!context) {
        std::fprintf(stderr, "Zorvo could not build its application context: %s\n",
                     fmt_error(context.error()).c_str());
        return 101;
    }

    // The display opens before any window, tray or shortcut object below is built.
    if (Status display = gtk_desktop::open_display(argc, argv); !display) {
        std::fprintf(stderr, "error while running Zorvo: %s\n", fmt_error(display.error()).c_str());
        return 101;
    }
    // The themed name is set first; install_product_icon then sets the embedded image when the
    // build carries one.
    gtk_desktop::set_window_icon_name("camera-photo");
    std::string icon_folder = install_product_icon(runtime_dir);

    // A peer that goes away (Discord, a server) must never end the process.
    signal(SIGPIPE, SIG_IGN);

    GtkMainThread main_thread;
    // hardware_concurrency may report 0, so the pool never gets fewer than two threads.
    unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    ThreadPoolRuntime runtime(cores);
    AppState state;
    XdgFolders folders;
    SystemWallClock clock;
    UniqueTimeSource capture_times(clock, 100);
    UniqueTimeSource job_times(clock, 100);
    PosixProcessRunner processes;
    XdgDesktopOpener opener(processes);
    // app_ref is set only once app exists below, but the secret store's folder lambda dereferences
    // it whenever it runs, so the store must not ask for its folder before then.
    AppHandle* app_ref = nullptr;
    TavixServices tavix(make_secret_store(
        std::make_unique<FileSecretStore>([&app_ref] { return local_app_folder(*app_ref); })));
    DiscordServices presence_services;
    presence_services.processes = std::make_shared<ProcProcessList>();
    presence_services.make_image_probe = make_curl_image_probe;
    presence_services.account_username = [](AppHandle& a) { return account_username(a); };
    // Declared after the state it reads, so it ends (and joins its worker) first.
    DiscordRpc discord(default_discord_config(), std::move(presence_services));
    // Options that already name a folder win. Otherwise the folder is looked for beside the
    // running executable.
    if (options.web_extension_folder.empty()) {
        options.web_extension_folder = find_web_extension_folder(executable_path());
        if (options.web_extension_folder.empty()) {
            log_line(
                "[shell] no web process extension beside the program; the pages' memory is "
                "collected only as the engine sees fit");
        }
    }
    WebShell shell(main_thread, std::move(options));
    HotkeyMap hotkeys;
    X11Shortcuts shortcuts;
    // The tray names the installed product icon and its folder when install_product_icon wrote it,
    // and the themed camera icon otherwise.
    AyatanaTray tray("app.zorvo.capture",
                     icon_folder.empty() ? "camera-photo" : "app.zorvo.capture", icon_folder);
    GtkLifecycle lifecycle(main_thread);
    const char* search_path = std::getenv("PATH");
    // Autostart gets the config folder and the command to start, worked out from the executable
    // and PATH; an unset PATH counts as empty.
    XdgAutostart autostart(config_home(), XdgAutostart::program_to_start(
                                              executable_path(), search_path ? search_path : ""));
    ProgramStartupHooks hooks;
    ShellServices services{hotkeys, shortcuts, tray, lifecycle, autostart, hooks};
    X11ScreenSource screens;
    AvVideoEncoderFactory encoders;
    PulseAudioDevices audio;
    RaisedThreadPriorities priorities;
    CaptureServices capture{screens, encoders, audio};
    capture.priorities = &priorities;
    // Recording starts through the recorder's begin_recording with the chosen region.
    capture.begin_recording = [](AppHandle& a, const Region& region) {
        return begin_recording(a, region);
    };
    SelfUpdater updater(build_updater_config(), processes);
    WebkitPageMedia page_media;
    // Every service is a local declared above, so each one exists before app is built from them;
    // shell fills two of the slots.
    AppHandle app{state,   runtime,       main_thread, shell,         shell,     folders,
                  clock,   capture_times, job_times,   tavix.uploads, opener,    processes,
                  discord, services,      capture,     updater,       page_media};
    // The account context and app_ref are filled in only now, since both need app itself.
    app.tavix = &tavix.context;
    app_ref = &app;
    // After an account check the presence is refreshed, but only while Discord RPC runs.
    tavix.context.on_account_checked = [&app] {
        if (discord_rpc_running(app.discord)) update_presence(app.discord, app);
    };
    CommandTable commands = build_command_table();
    ShellPageHost pages(app, commands, embedded_pages());

    // From here on every key event goes to on_hotkey with this app.
    shortcuts.set_handler(
        [&app](const Accelerator& shortcut, bool pressed) { on_hotkey(app, shortcut, pressed); });
    // A later launch makes the listener run on_second_instance with this app.
    instance.listen([&app] { on_second_instance(app); });
    // The page host is attached before the windows are made, so it is in place when they first ask
    // for pages.
    shell.attach(pages);
    shell.create_windows();

    // On failure the program flushes and then leaves by _Exit(1), because _Exit itself neither
    // flushes stdio buffers nor runs destructors.
    Status setup = app_setup(app);
    if (!setup) {
        std::fprintf(stderr, "error while running Zorvo: start-up failed: %s\n",
                     fmt_error(setup.error()).c_str());
        std::fflush(nullptr);
        std::_Exit(1);
    }

    // Returns when the GTK loop quits; the exit code is whatever lifecycle recorded.
    gtk_desktop::run_event_loop();
    main_thread.close();
    // Nothing of the program runs at exit: running jobs end with the process.
    std::fflush(nullptr);
    std::_Exit(lifecycle.code());
}

}  // namespace zorvo
