import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HudPill } from "../../src/hud/HudPill";
import { CaptureToast } from "../../src/preview/CaptureToast";
import { installFake } from "../support/installFake";
import type { FakeNative } from "../support/fakeNative.js";

const flush = () => act(async () => {});
const advance = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("HUD", () => {
  async function mount(answers = {}) {
    const fake = installFake(answers, "hud");
    render(<HudPill />);
    await flush();
    return fake;
  }
  const timer = () => screen.getByTestId("timer").textContent;

  it("switches to buffering at 0:00 and counts on", async () => {
    const fake = await mount();
    await advance(5000);
    expect(timer()).toBe("0:05");
    await act(async () => fake.__emit("hud-mode", "buffering"));
    expect(screen.getByText("Buffering")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Clip" })).toBeInTheDocument();
    expect(timer()).toBe("0:00");
    await advance(1000);
    expect(timer()).toBe("0:01");
  });

  it("restarts on every change of mode but not on a repeated mode", async () => {
    const fake = await mount();
    await advance(3000);
    await act(async () => fake.__emit("hud-mode", "recording"));
    expect(timer()).toBe("0:03");
    await act(async () => fake.__emit("hud-mode", "buffering"));
    await advance(2000);
    await act(async () => fake.__emit("hud-mode", "recording"));
    expect(timer()).toBe("0:00");
    await advance(61 * 60 * 1000);
    expect(timer()).toBe("61:00");
  });

  it("shows a session's own time when the native side sends its start", async () => {
    vi.setSystemTime(new Date("2026-01-01T10:00:00Z"));
    const fake = await mount();
    await advance(9000);
    await act(async () => fake.__emit("hud-mode", { mode: "recording", startedAtMs: Date.now() - 75_000 }));
    expect(timer()).toBe("1:15");
    await advance(1000);
    expect(timer()).toBe("1:16");
  });

  it("sends one command per click and shows a refusal in the pill", async () => {
    const fake = await mount({ save_clip: { error: "no buffered footage yet" } });
    await act(async () => fake.__emit("hud-mode", "buffering"));
    const clip = screen.getByRole("button", { name: "Clip" });
    fireEvent.click(clip);
    fireEvent.click(clip);
    await flush();
    expect(fake.__callsOf("save_clip")).toHaveLength(2);
    expect(clip).not.toBeDisabled();
    expect(screen.getByRole("alert")).toHaveTextContent("no buffered footage yet");
    await advance(4000);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("Buffering")).toBeInTheDocument();
  });

  it("stops a recording through stop_recording", async () => {
    const fake = await mount({ stop_recording: { result: null } });
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    expect(fake.__callsOf("stop_recording")).toEqual([{}]);
  });
});

describe("capture toast", () => {
  let fake: FakeNative;
  // jsdom has no media player; a video lets go of its own by loading nothing.
  const reload = vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
  beforeEach(async () => {
    reload.mockClear();
    fake = installFake({}, "capture-preview");
    render(<CaptureToast />);
    await flush();
  });
  const send = (payload: unknown) => act(async () => fake.__emit("capture-preview", payload));

  it("draws nothing before the first event", () => {
    expect(document.querySelector("button")).toBeNull();
  });

  it("shows a save and hides the window 4.2 s later", async () => {
    await send({ path: "/v/shot.PNG", status: "saved", url: null });
    expect(screen.getByTestId("label")).toHaveTextContent("Saved");
    expect(screen.getByTestId("link")).toHaveTextContent("Zorvo");
    expect(document.querySelector("img")).not.toBeNull();
    await advance(4199);
    expect(fake.__windowCalls).toEqual([]);
    await advance(1);
    expect(fake.__windowCalls).toEqual(["hide"]);
  });

  it("stays while uploading and dismisses 4 s after the upload ends", async () => {
    await send({ path: "/v/clip.MP4", status: "uploading", url: null });
    expect(document.querySelector("video")).not.toBeNull();
    await advance(30_000);
    expect(screen.getByTestId("label")).toHaveTextContent("Uploading...");
    await send({ path: "/v/clip.MP4", status: "uploaded", url: "https://z/p/abc" });
    expect(screen.getByTestId("label")).toHaveTextContent("Link copied");
    expect(screen.getByTestId("link")).toHaveTextContent("https://z/p/abc");
    await advance(4200);
    expect(fake.__windowCalls).toEqual(["hide"]);
  });

  it("restarts the 4 s on a second event, and an event during the exit keeps the window", async () => {
    await send({ path: "/v/a.png", status: "saved", url: null });
    await advance(3000);
    await send({ path: "/v/b.png", status: "whatever", url: null });
    expect(screen.getByTestId("label")).toHaveTextContent("Saved");
    await advance(3999);
    expect(fake.__windowCalls).toEqual([]);
    await advance(1 + 100); // dismissed; the hide is 100 ms away
    await send({ path: "/v/c.png", status: "saved", url: null });
    await advance(3900);
    expect(fake.__windowCalls).toEqual([]);
    await advance(300);
    expect(fake.__windowCalls).toEqual(["hide"]);
  });

  it("lets go of a picture as soon as another replaces it or its toast is hidden", async () => {
    const pictures: Element[] = [];
    const shown = () => document.querySelector("img, video");
    for (const path of ["/v/a.png", "/v/b.png", "/v/c.mp4"]) {
      await send({ path, status: "saved", url: null });
      pictures.push(shown()!);
    }
    // Each replaced picture's element no longer names its file: its decoded pixels go now, not
    // whenever the page's garbage collector finds the element.
    expect(pictures[0].hasAttribute("src")).toBe(false);
    expect(pictures[1].hasAttribute("src")).toBe(false);
    expect(pictures[2].getAttribute("src")).toContain("c.mp4");
    await advance(4200);
    expect(fake.__windowCalls).toEqual(["hide"]);
    expect(pictures[2].hasAttribute("src")).toBe(false);
    expect(reload.mock.contexts).toEqual([pictures[2]]);
    expect(shown()).toBeNull();
    // The next capture shows as before.
    await send({ path: "/v/d.png", status: "saved", url: null });
    expect(shown()?.getAttribute("src")).toContain("d.png");
    expect(screen.getByTestId("label")).toHaveTextContent("Saved");
  });

  // A page this quiet is seldom collected by the engine alone: without a copy to the clipboard
  // nothing else asks, and each picture's element and what it held stayed for many captures.
  it("asks for a full collection each time it lets go of a picture", async () => {
    const collect = vi.fn();
    vi.stubGlobal("__zorvoCollectGarbage", collect);
    await send({ path: "/v/a.png", status: "saved", url: null });
    expect(collect).not.toHaveBeenCalled();
    await send({ path: "/v/b.png", status: "saved", url: null });
    expect(collect).toHaveBeenCalledTimes(1);
    await advance(4200);
    expect(fake.__windowCalls).toEqual(["hide"]);
    expect(collect).toHaveBeenCalledTimes(2);
  });

  it("hides on a click", async () => {
    await send({ path: "/v/a.gif", status: "uploading", url: null });
    expect(document.querySelector("img")).not.toBeNull();
    fireEvent.click(screen.getByRole("button"));
    await advance(200);
    expect(fake.__windowCalls).toEqual(["hide"]);
  });
});
