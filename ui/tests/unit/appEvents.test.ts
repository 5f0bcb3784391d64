import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import toast from "react-hot-toast";
import * as events from "../../src/main/appEvents";
import { settingsStore } from "../../src/main/settingsStore";
import { authStore, recordingStore } from "../../src/lib/stores";
import { installFake } from "../support/installFake";

const clipboard = { writeText: vi.fn(), write: vi.fn() };

function spyToasts() {
  return {
    success: vi.spyOn(toast, "success"),
    error: vi.spyOn(toast, "error"),
    loading: vi.spyOn(toast, "loading"),
    dismiss: vi.spyOn(toast, "dismiss"),
  };
}

beforeEach(() => {
  clipboard.writeText.mockReset().mockResolvedValue(undefined);
  clipboard.write.mockReset().mockResolvedValue(undefined);
  Object.defineProperty(navigator, "clipboard", { value: clipboard, configurable: true });
  authStore.setState({ authenticated: true, ready: true });
  recordingStore.setState({ state: "idle", type: null });
  settingsStore.setState({ settings: { copyAfterCapture: true } });
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("hotkeys", () => {
  it("ignores a hotkey while signed out", async () => {
    authStore.setState({ authenticated: false });
    const fake = installFake({ take_screenshot: { result: "/p.png" } });
    await events.onHotkey("screenshot");
    expect(fake.__calls).toEqual([]);
  });

  it.each([
    ["screenshot", "idle", "take_screenshot", { mode: "fullscreen" }],
    ["region_screenshot", "idle", "open_region_overlay", { mode: "screenshot" }],
    ["record_area", "idle", "open_region_overlay", { mode: "record" }],
    ["save_clip", "idle", "save_clip", {}],
    ["record", "idle", "start_recording", {}],
    ["record", "recording", "stop_recording", {}],
    // A stopped recording still being finished records nothing: the key starts the next one.
    ["record", "finishing", "start_recording", {}],
  ])("%s while %s calls %s", async (action, state, command, args) => {
    recordingStore.setState({ state });
    const fake = installFake({ [command]: { result: null } });
    await events.onHotkey(action);
    expect(fake.__calls).toEqual([{ name: command, args }]);
  });

  it("marks an area recording before opening the selector, and shows a failure", async () => {
    const t = spyToasts();
    installFake({ open_region_overlay: { error: "already recording" } });
    await events.onHotkey("record_area");
    expect(recordingStore.getState().type).toBe("area");
    expect(t.error).toHaveBeenCalledWith("already recording", expect.anything());
  });
});

describe("copy after a local save", () => {
  it("puts a picture itself on the clipboard, through the native side", async () => {
    const t = spyToasts();
    const fake = installFake({});
    await events.onLocalSaved({ path: "/v/Zorvo/shot.png" });
    expect(fake.__copied).toEqual(["/v/Zorvo/shot.png"]);
    expect(clipboard.write).not.toHaveBeenCalled();
    expect(clipboard.writeText).not.toHaveBeenCalled();
    expect(t.success).toHaveBeenCalledWith("Saved, copied to clipboard", expect.anything());
    expect(t.dismiss).toHaveBeenCalledWith(events.RECORDING_FINISH);
  });

  // A path that is no UTF-8 reaches the page in its escaped form, which as text names no file.
  it.each([
    ["/v/Zorvo/clip.MP4", "as text"],
    ["/v/caf\u00e9/clip.mp4", "as text"],
    ["bytes:/v/caf%E9/clip.mp4", "through the native side"],
  ])("copies a video's path %s %s", async (path, road) => {
    const t = spyToasts();
    const fake = installFake({});
    await events.onLocalSaved({ path });
    const native = road === "through the native side";
    expect(clipboard.writeText.mock.calls).toEqual(native ? [] : [[path]]);
    expect(fake.__copiedPaths).toEqual(native ? [path] : []);
    expect(t.success).toHaveBeenCalledWith("Saved, path copied", expect.anything());
  });

  it("copies nothing when the setting is off", async () => {
    settingsStore.setState({ settings: { copyAfterCapture: false } });
    const t = spyToasts();
    installFake({});
    await events.onLocalSaved({ path: "/v/Zorvo/clip.mp4" });
    expect(clipboard.writeText).not.toHaveBeenCalled();
    expect(t.success).toHaveBeenCalledWith("Saved to your Zorvo folder", expect.anything());
  });

  it("falls back to the path when the picture cannot be copied", async () => {
    const t = spyToasts();
    const fake = installFake({});
    fake.copyPicture = () => Promise.reject("No such file: /v/Zorvo/shot.png");
    await events.onLocalSaved({ path: "/v/Zorvo/shot.png" });
    expect(clipboard.writeText).toHaveBeenCalledWith("/v/Zorvo/shot.png");
    expect(t.success).toHaveBeenCalledWith("Saved to your Zorvo folder", expect.anything());
    await events.onLocalSaved({ path: "bytes:/v/caf%E9/shot.png" });
    expect(fake.__copiedPaths).toEqual(["bytes:/v/caf%E9/shot.png"]);
    expect(clipboard.writeText).toHaveBeenCalledTimes(1);
  });
});

describe("upload and session events", () => {
  it("shows a loading toast only for the first progress", () => {
    const t = spyToasts();
    events.onUploadProgress({ id: "job-1", path: "/a", percent: 40 });
    expect(t.loading).not.toHaveBeenCalled();
    events.onUploadProgress({ id: "job-1", path: "/a", percent: 0 });
    expect(t.loading).toHaveBeenCalledWith("Uploading...", { id: "job-1" });
  });

  it("only dismisses a completion without a url, and copies the link with one", () => {
    const t = spyToasts();
    events.onUploadComplete({ id: "job-1", url: null });
    expect(t.dismiss).toHaveBeenCalledWith("job-1");
    expect(t.success).not.toHaveBeenCalled();
    events.onUploadComplete({ id: "job-2", url: "https://z/p/abc" });
    expect(clipboard.writeText).toHaveBeenCalledWith("https://z/p/abc");
    expect(t.success).toHaveBeenCalledWith("Uploaded, link copied", expect.anything());
    settingsStore.setState({ settings: { copyAfterCapture: false } });
    events.onUploadComplete({ id: "job-3", url: "https://z/p/def" });
    expect(t.success).toHaveBeenLastCalledWith("Uploaded", expect.anything());
  });

  it("replaces the processing toast with a capture error or notice", () => {
    for (const [handler, text] of [
      [events.onCaptureError, "encoder failed"],
      [events.onCaptureNotice, "The clip holds only 12 s: 18 s were lost."],
    ] as const) {
      const t = spyToasts();
      handler({ id: "x", message: text });
      expect(t.dismiss).toHaveBeenCalledWith(events.RECORDING_FINISH);
      expect(t.error).toHaveBeenCalledWith(text, expect.anything());
    }
  });

  it("signs out on an expired session and opens the account view", () => {
    const t = spyToasts();
    const setView = vi.fn();
    events.onSessionInvalidated(setView);
    expect(authStore.getState()).toMatchObject({ authenticated: false, ready: true });
    expect(setView).toHaveBeenCalledWith("account");
    expect(t.error).toHaveBeenCalledWith("Your session expired. Log in again.", expect.anything());
  });
});
