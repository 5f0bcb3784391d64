import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { readEvent, type NativeEventName } from "../../src/lib/nativeEvents";
import { useNativeEvent } from "../../src/lib/useNativeEvent";
import { installFake } from "../support/installFake";

describe("native event payloads", () => {
  it.each<[NativeEventName, unknown, unknown]>([
    ["hotkey-fired", "save_clip", "save_clip"],
    ["hotkey-fired", { action: "save_clip" }, undefined],
    ["hotkey-fired", null, undefined],
    ["settings-changed", null, null],
    ["session-invalidated", { stray: 1 }, null],
    ["local-saved", { path: "/v/Zorvo/a.png" }, { path: "/v/Zorvo/a.png" }],
    ["local-saved", { path: 7 }, { path: null }],
    ["review-clip", null, { path: null }],
    ["preview-preparing", { path: "/v/Zorvo/a.mp4" }, { path: "/v/Zorvo/a.mp4" }],
    ["recording-state", { state: "recording" }, { state: "recording" }],
    ["recording-state", { state: "finishing" }, { state: "finishing" }],
    ["recording-state", { state: true }, { state: null }],
    ["capture-error", { id: "job-1", message: "encoder failed" }, { id: "job-1", message: "encoder failed" }],
    ["capture-error", { id: 3, message: { text: "x" } }, { id: "3", message: null }],
    ["capture-error", "garbled", { id: null, message: null }],
    ["capture-notice", { id: "job-2", message: "frames dropped" }, { id: "job-2", message: "frames dropped" }],
    ["upload-failed", { id: "job-2" }, { id: "job-2", message: null }],
    ["upload-progress", { id: "job-1", path: "/a", percent: 0 }, { id: "job-1", path: "/a", percent: 0 }],
    ["upload-progress", { id: null, path: ["/a"], percent: "0" }, { id: null, path: null, percent: null }],
    ["upload-progress", { id: NaN, percent: Infinity }, { id: null, path: null, percent: null }],
    ["upload-complete", { id: "job-1", url: "https://z/p/abc" }, { id: "job-1", url: "https://z/p/abc" }],
    ["upload-complete", { id: "job-1", url: null }, { id: "job-1", url: null }],
    ["file-drop", { paths: ["/a.mp4", 3, null, "/b.png"], x: 0, y: 0 }, { paths: ["/a.mp4", "/b.png"] }],
    ["file-drop", { paths: "/a.mp4" }, { paths: [] }],
    ["file-drop", [["/a.mp4"]], { paths: [] }],
    ["file-drag-over", { x: 1, y: 1 }, null],
    ["hud-mode", "buffering", { mode: "buffering", startedAtMs: null }],
    ["hud-mode", { mode: "recording", startedAtMs: 1000 }, { mode: "recording", startedAtMs: 1000 }],
    ["hud-mode", "paused", undefined],
    ["capture-preview", { path: "/a.png", status: "uploaded", url: "u" }, { path: "/a.png", status: "uploaded", url: "u", copied: undefined }],
    ["capture-preview", 5, undefined],
  ])("%s with %j reads %j", (name, raw, expected) => expect(readEvent(name, raw)).toEqual(expected));

  it("runs the handler with the checked payload and not at all for one that fits nothing", async () => {
    const fake = installFake({});
    const handler = vi.fn();
    function Listener() {
      useNativeEvent("hotkey-fired", handler);
      return null;
    }
    render(<Listener />);
    await act(async () => {});
    act(() => {
      fake.__emit("hotkey-fired", { action: "record" });
      fake.__emit("hotkey-fired", "record");
    });
    expect(handler.mock.calls).toEqual([["record"]]);
  });
});
