import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import toast, { Toaster } from "react-hot-toast";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../../src/main/App";
import { HomeView } from "../../src/main/HomeView";
import { TitleBar } from "../../src/main/TitleBar";
import { UploadDialog } from "../../src/main/UploadDialog";
import { ModalDialog } from "../../src/components/ModalDialog";
import { ConfirmDialog } from "../../src/components/ConfirmDialog";
import { CharacterCounter } from "../../src/components/CharacterCounter";
import { PageToaster } from "../../src/main/PageToaster";
import { showErrorToast, showLoadingToast, showSuccessToast } from "../../src/lib/toasts";
import { authStore, recordingStore } from "../../src/lib/stores";
import { settingsStore } from "../../src/main/settingsStore";
import { installFake } from "../support/installFake";
import type { FakeAnswer } from "../support/fakeNative.js";

const flush = () => act(async () => {});
const HOSTILE = `<img src=x onerror="window.__pwned=1">`;

function resetStores() {
  authStore.setState({ authenticated: false, username: null, account: null, ready: false });
  recordingStore.setState({ state: "idle", type: null });
  settingsStore.setState({ settings: null });
}

beforeEach(resetStores);
afterEach(() => {
  toast.remove();
  vi.restoreAllMocks();
  document.documentElement.removeAttribute("style");
});

async function mountApp(answers: Record<string, FakeAnswer | FakeAnswer[]>) {
  const fake = installFake({ get_settings: { error: "x" }, updater_check: { result: null }, ...answers });
  render(<App />);
  await flush();
  if (!(answers.get_auth_status && "defer" in answers.get_auth_status)) {
    await waitFor(() => expect(screen.queryByTestId("loading")).toBeNull());
  }
  return fake;
}

describe("main page start-up and sign-in", () => {
  it("keeps the stored theme when the auth call fails, and drops it on a signed-out answer", async () => {
    localStorage.setItem("theme", "teal");
    await mountApp({ get_auth_status: { error: "offline" } });
    expect(await screen.findByText("Connect your account")).toBeInTheDocument();
    expect(localStorage.getItem("theme")).toBe("teal");
  });

  it("a signed-out answer removes the theme and whitens the accent", async () => {
    localStorage.setItem("theme", "teal");
    await mountApp({ get_auth_status: { result: { authenticated: false } } });
    expect(localStorage.getItem("theme")).toBeNull();
    expect(document.documentElement.style.getPropertyValue("--accent")).toBe("#ffffff");
  });

  it("sends a trimmed key once, stores the account's theme, and empties the field", async () => {
    const fake = await mountApp({
      get_auth_status: { result: { authenticated: false } },
      save_key: { defer: true },
    });
    const field = screen.getByPlaceholderText("Your 32-character Tavix key");
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.submit(field.closest("form")!);
    expect(fake.__callsOf("save_key")).toEqual([]);
    fireEvent.change(field, { target: { value: "  abc123  " } });
    fireEvent.submit(field.closest("form")!);
    fireEvent.submit(field.closest("form")!);
    await flush();
    expect(screen.getByRole("button", { name: "Checking..." })).toBeDisabled();
    expect(fake.__callsOf("save_key")).toEqual([{ key: "abc123" }]);
    await act(async () => void fake.__settle("save_key", { result: { authenticated: true, username: "ana", account: { theme: "teal" } } }));
    expect(localStorage.getItem("theme")).toBe("teal");
    expect(screen.getByText("Upload to Zorvo")).toBeInTheDocument();
    act(() => authStore.getState().reset());
    expect(screen.getByPlaceholderText("Your 32-character Tavix key")).toHaveValue("");
  });

  it("keeps a rejected key in the field and shows why", async () => {
    await mountApp({
      get_auth_status: { result: { authenticated: false } },
      save_key: { error: "Your API key is invalid." },
    });
    const field = screen.getByPlaceholderText("Your 32-character Tavix key");
    fireEvent.change(field, { target: { value: "bad" } });
    fireEvent.submit(field.closest("form")!);
    await flush();
    expect(await screen.findByText("Your API key is invalid.")).toBeInTheDocument();
    expect(field).toHaveValue("bad");
  });

  it("renders hostile server texts as text, never as markup", async () => {
    const fake = await mountApp({
      get_auth_status: { result: { authenticated: true, username: "u", account: { nickname: HOSTILE } } },
    });
    expect((await screen.findByTestId("display-name")).textContent).toBe(HOSTILE);
    await act(async () => fake.__emit("upload-failed", { id: "j", message: HOSTILE }));
    await act(async () => fake.__emit("capture-error", { id: "c", message: `<b onmouseover=alert(1)>x</b>` }));
    expect(await screen.findAllByText(HOSTILE)).toHaveLength(2); // the name and the toast
    expect(document.querySelector("img[src=x]")).toBeNull();
    expect(document.querySelector("b[onmouseover]")).toBeNull();
    expect((window as { __pwned?: number }).__pwned).toBeUndefined();
  });

  it("shows the update toast only when an update is offered", async () => {
    await mountApp({
      get_auth_status: { result: { authenticated: false } },
      updater_check: { result: { version: "0.3.0", currentVersion: "0.2.24" } },
    });
    expect(await screen.findByText("Update v0.3.0 available — check Settings to install.")).toBeInTheDocument();
  });

  it("shows REC while signed out, and the account view after an expired session", async () => {
    const fake = await mountApp({
      get_auth_status: { result: { authenticated: true, username: "ana" } },
      // The account view that opens once signed in again lists the usage history.
      get_usage_history: { result: { history: [], stats: {} } },
    });
    fireEvent.click(await screen.findByRole("button", { name: /Gallery/ }));
    await act(async () => fake.__emit("session-invalidated", null));
    await act(async () => fake.__emit("recording-state", { state: "recording" }));
    expect(screen.getByText("Connect your account")).toBeInTheDocument();
    expect(screen.getByTestId("rec-badge")).toBeInTheDocument();
    act(() => authStore.getState().setAuth({ authenticated: true, username: "ana" }));
    await flush();
    expect(screen.getByTestId("account-button")).toHaveClass("bg-white/[0.06]");
  });
});

describe("unreadable settings notice", () => {
  const kept = "/home/ana/.config/app.zorvo.capture/settings.json.bad";
  const settings = "/home/ana/.config/app.zorvo.capture/settings.json";

  it("says where the file was kept, or what stays in its place, signed in or not, until dismissed", async () => {
    const cases = [
      { answer: { keptAs: kept }, says: `The unreadable file was kept as ${kept}.` },
      {
        answer: { leftAsIs: settings, why: "is a folder, not a file" },
        says: `${settings} is a folder, not a file; it was left as it is.`,
      },
    ];
    for (const { answer, says } of cases) {
      for (const auth of [{ authenticated: false }, { authenticated: true, username: "ana", account: {} }]) {
        const fake = await mountApp({
          get_auth_status: { result: auth },
          take_settings_notice: { result: answer },
        });
        const notice = await screen.findByRole("alert");
        expect(notice).toHaveTextContent("Your settings could not be read, so the defaults are in use.");
        expect(notice).toHaveTextContent(says);
        if (!("keptAs" in answer)) expect(notice).not.toHaveTextContent("kept");
        expect(fake.__callsOf("take_settings_notice")).toHaveLength(1);
        fireEvent.click(within(notice).getByRole("button", { name: "Dismiss" }));
        await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
        cleanup();
        resetStores();
      }
    }
  });

  it("shows nothing when the settings were read, or the question failed", async () => {
    for (const answer of [{ result: null }, { error: "x" }, { result: { leftAsIs: settings } }]) {
      await mountApp({ get_auth_status: { result: { authenticated: false } }, take_settings_notice: answer });
      await flush();
      expect(screen.queryByRole("alert")).toBeNull();
      cleanup();
    }
  });
});

describe("notice of the user's files", () => {
  const kept = "/home/ana/Videos/Zorvo/zorvo-1765950000000000000.mp4";
  const sound = "/home/ana/.local/share/app.zorvo.capture/recordings/zorvo-1765950000000000000/audio-system.wav";
  const first = `The recording could not be finished: No space left on device. The unfinished recording was kept as ${kept}, without its sound. Its sound is kept as ${sound}; Zorvo adds it to the recording when it next starts.`;
  const later = `Zorvo found captures it had not finished when it last ran:\nThe sound of the recording ${kept} was added to it.`;

  it("takes the texts at start-up and at each files-notice, shows them whole until dismissed", async () => {
    const fake = await mountApp({
      get_auth_status: { result: { authenticated: true, username: "ana", account: {} } },
      take_file_notices: [{ result: [first] }, { result: [later] }],
    });
    const notice = await screen.findByTestId("files-notice");
    expect(notice).toHaveTextContent(first);
    await act(async () => fake.__emit("files-notice", null));
    await waitFor(() => expect(notice).toHaveTextContent("was added to it."));
    // Both, each path whole.
    expect(notice.textContent).toContain(kept + ", without its sound");
    expect(notice.textContent).toContain(sound + ";");
    expect(fake.__callsOf("take_file_notices")).toHaveLength(2);
    fireEvent.click(within(notice).getByRole("button", { name: "Dismiss" }));
    await waitFor(() => expect(screen.queryByTestId("files-notice")).toBeNull());
  });

  it("shows nothing when nothing is to be told, or the question failed", async () => {
    for (const answer of [{ result: [] }, { error: "x" }, { result: null }]) {
      await mountApp({ get_auth_status: { result: { authenticated: false } }, take_file_notices: answer });
      await flush();
      expect(screen.queryByTestId("files-notice")).toBeNull();
      cleanup();
    }
  });
});

describe("title bar", () => {
  it("falls back to F7/F8/F9 and 1080p · 60 FPS, and follows the settings", () => {
    installFake({});
    const { rerender } = render(<TitleBar settings={null} />);
    const bar = screen.getByTestId("titlebar");
    expect(within(bar).getByText("F7")).toBeInTheDocument();
    expect(within(bar).getByText("F8")).toBeInTheDocument();
    expect(within(bar).getByText("F9")).toBeInTheDocument();
    expect(screen.getByTestId("quality")).toHaveTextContent("1080p · 60 FPS");
    rerender(<TitleBar settings={{ resolution: "1440p", fps: 120, hotkeys: { screenshot: "Ctrl+F7" } }} />);
    expect(screen.getByTestId("quality")).toHaveTextContent("1440p · 120 FPS");
    expect(within(bar).getByText("Ctrl+F7")).toBeInTheDocument();
  });

  it.each([
    ["recording", { rec: true, finishing: false }],
    ["finishing", { rec: false, finishing: true }],
    ["idle", { rec: false, finishing: false }],
  ])("while %s shows REC or the finishing mark accordingly", (state, want) => {
    installFake({});
    recordingStore.setState({ state, type: "screen" });
    render(<TitleBar settings={null} />);
    expect(screen.queryByTestId("rec-badge") !== null).toBe(want.rec);
    expect(screen.queryByTestId("finishing-badge") !== null).toBe(want.finishing);
  });

  it("hides the window on Close", async () => {
    const fake = installFake({});
    render(<TitleBar settings={null} />);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    fireEvent.click(screen.getByRole("button", { name: "Minimize" }));
    expect(fake.__windowCalls).toEqual(["hide", "minimize"]);
  });
});

describe("home view", () => {
  const card = (name: string) => screen.getByRole("button", { name: new RegExp(name) });

  it("uses the fallbacks, then the settings' clip key and length", () => {
    installFake({});
    const { rerender } = render(<HomeView settings={null} setView={() => {}} />);
    expect(screen.getByTestId("clip-hint")).toHaveTextContent("Press F8 in any game to save the last 30s");
    rerender(<HomeView settings={{ clipLengthSec: 60, hotkeys: { saveClip: "F6" } }} setView={() => {}} />);
    expect(screen.getByTestId("clip-hint")).toHaveTextContent("Press F6 in any game to save the last 60s");
  });

  it.each([
    ["area", { record: "Record screen", recordDisabled: true, area: "Stop recording", areaDisabled: false }],
    ["screen", { record: "Stop recording", recordDisabled: false, area: "Record area", areaDisabled: true }],
  ])("during a %s recording the cards are set accordingly", (type, want) => {
    installFake({});
    recordingStore.setState({ state: "recording", type: type as "area" | "screen" });
    render(<HomeView settings={null} setView={() => {}} />);
    const [first, second] = screen.getAllByRole("button").slice(0, 2);
    expect(first).toHaveTextContent(want.record);
    expect(first.hasAttribute("disabled")).toBe(want.recordDisabled);
    expect(second).toHaveTextContent(want.area);
    expect(second.hasAttribute("disabled")).toBe(want.areaDisabled);
  });

  it("starts a screen recording while the last one is finished", async () => {
    const fake = installFake({ start_recording: { result: null } });
    recordingStore.setState({ state: "finishing", type: null });
    render(<HomeView settings={null} setView={() => {}} />);
    const [first, second] = screen.getAllByRole("button").slice(0, 2);
    expect(first).toHaveTextContent("Record screen");
    expect(second).toHaveTextContent("Record area");
    expect(second.hasAttribute("disabled")).toBe(false);
    fireEvent.click(first);
    await waitFor(() => expect(fake.__callsOf("start_recording")).toHaveLength(1));
    expect(fake.__callsOf("stop_recording")).toHaveLength(0);
  });

  it("omits Record area from the menu while recording", async () => {
    installFake({});
    recordingStore.setState({ state: "recording", type: "screen" });
    render(<HomeView settings={null} setView={() => {}} />);
    fireEvent.contextMenu(screen.getByText("Upload to Zorvo"), { clientX: 10, clientY: 10 });
    const menu = await screen.findByRole("menu");
    expect(within(menu).getAllByRole("menuitem").map((b) => b.textContent)).toEqual([
      "Record screen",
      "Screenshot screen",
      "Screenshot area",
      "Settings",
    ]);
  });

  it("swaps the processing toast for the error of a failed stop", async () => {
    render(<Toaster />);
    const dismiss = vi.spyOn(toast, "dismiss");
    const loading = vi.spyOn(toast, "loading");
    installFake({ stop_recording: { error: "no active recording" } });
    recordingStore.setState({ state: "recording", type: "screen" });
    render(<HomeView settings={null} setView={() => {}} />);
    fireEvent.click(card("Stop recording"));
    expect(await screen.findByText("no active recording")).toBeInTheDocument();
    expect(loading).toHaveBeenCalledWith("Processing recording...", { id: "recording-finish" });
    expect(dismiss).toHaveBeenCalledWith("recording-finish");
  });

  it("asks for the permission only on the engine's permission refusal", async () => {
    render(<Toaster />);
    const fake = installFake({
      take_screenshot: [{ error: "Screen recording permission is required." }, { error: "Permission denied (os error 13)" }],
      request_screen_permission: { result: true },
    });
    render(<HomeView settings={null} setView={() => {}} />);
    fireEvent.click(card("Screenshot screen"));
    expect(await screen.findByText("Allow Screen Recording for Zorvo in System Settings, then restart the app.")).toBeInTheDocument();
    await flush();
    fireEvent.click(card("Screenshot screen"));
    expect(await screen.findByText("Permission denied (os error 13)")).toBeInTheDocument();
    expect(fake.__callsOf("request_screen_permission")).toHaveLength(1);
  });
});

describe("notices", () => {
  // Each step shows a notice under one id; a finished notice carries a disc of its outcome's
  // colour, one in progress none.
  it.each([
    ["done", [() => showSuccessToast("Saved", "n")], "var(--color-success)"],
    ["failed", [() => showErrorToast("Saved", "n")], "var(--color-danger)"],
    ["in progress", [() => showLoadingToast("Saved", "n")], null],
    ["finished after progress", [() => showLoadingToast("Working", "n"), () => showSuccessToast("Saved", "n")], "var(--color-success)"],
  ])("marks a %s notice by its outcome", async (_, steps, disc) => {
    render(<PageToaster />);
    for (const step of steps) act(step);
    const bar = (await screen.findByText("Saved")).closest("[role=status]")?.parentElement;
    expect(bar).toBeTruthy();
    expect(bar!.querySelectorAll("svg")).toHaveLength(disc ? 1 : 0);
    expect(bar!.querySelector<SVGElement>("svg circle")?.style.fill ?? null).toBe(disc);
  });
});

describe("upload dialog", () => {
  function Host({ paths }: { paths: string[] }) {
    const [open, setOpen] = useState(true);
    return <UploadDialog open={open} paths={paths} defaultPrivacy="public" onClose={() => setOpen(false)} />;
  }

  it("uploads one file on Enter with null post type and blank texts as null", async () => {
    const fake = installFake({ upload_file: { result: null } });
    render(<Host paths={["/v/a.png"]} />);
    expect(screen.getByText("Upload to Zorvo")).toBeInTheDocument();
    expect(screen.queryByText("Upload as")).toBeNull();
    const title = screen.getByPlaceholderText("Optional title");
    fireEvent.change(title, { target: { value: "   " } });
    fireEvent.keyDown(title, { key: "Enter" });
    await flush();
    expect(fake.__callsOf("upload_file")).toEqual([{ paths: ["/v/a.png"], privacy: "public", title: null, description: null, postType: null }]);
  });

  it("sends several files with the chosen mode, only from the Upload button, with line breaks flattened", async () => {
    const fake = installFake({ upload_file: { result: null } });
    render(<Host paths={["/v/a.png", "/v/b.mp4"]} />);
    expect(screen.getByText("Upload 2 files")).toBeInTheDocument();
    expect(screen.getByTestId("mode-line")).toHaveTextContent("They upload together as one album post.");
    fireEvent.click(screen.getByRole("radio", { name: "Individual" }));
    expect(screen.getByTestId("mode-line")).toHaveTextContent("Each file uploads as a separate post.");
    const title = screen.getByPlaceholderText("Optional title");
    fireEvent.change(title, { target: { value: " Trip " } });
    fireEvent.change(screen.getByPlaceholderText("Optional description"), { target: { value: "line one\nline two" } });
    fireEvent.keyDown(title, { key: "Enter" });
    await flush();
    expect(fake.__callsOf("upload_file")).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "Upload" }));
    await flush();
    expect(fake.__callsOf("upload_file")).toEqual([
      { paths: ["/v/a.png", "/v/b.mp4"], privacy: "public", title: "Trip", description: "line one line two", postType: "individual" },
    ]);
  });
});

describe("dialogs", () => {
  it("closes only the topmost layer on one Escape", async () => {
    const outer = vi.fn();
    const inner = vi.fn();
    render(
      <>
        <ModalDialog open onClose={outer}>
          <button>outer</button>
        </ModalDialog>
        <ModalDialog open onClose={inner}>
          <button>inner</button>
        </ModalDialog>
      </>,
    );
    fireEvent.keyDown(window, { key: "Escape" });
    expect(inner).toHaveBeenCalledTimes(1);
    expect(outer).not.toHaveBeenCalled();
  });

  it("ignores Escape, the backdrop and Cancel while a confirmation runs", () => {
    const onClose = vi.fn();
    render(<ConfirmDialog open busy title="Delete upload?" message="m" onConfirm={() => {}} onClose={onClose} />);
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.mouseDown(screen.getByRole("dialog").parentElement!);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onClose).not.toHaveBeenCalled();
  });

  it.each([
    [29, "text-neutral-500"],
    [30, "text-red-500"],
  ])("a counter at %i of 30 is %s", (n, cls) => {
    render(<CharacterCounter value={"x".repeat(n)} max={30} />);
    expect(screen.getByText(`${n}/30`)).toHaveClass(cls);
  });
});
