import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HudPill } from "../../src/hud/HudPill";
import { TitleBar } from "../../src/main/TitleBar";
import { recordingStore } from "../../src/lib/stores";
import { installFake } from "../support/installFake";

// The pages' endless pulses, the HUD's ring and the title bar's REC badge, run for as long as a
// recording does, and every change of the page is a redraw by the web engine: each pulse changes
// the page at most 10 times a second, visibly (it does pulse), and not at all while its window is
// hidden.
const flush = () => act(async () => {});
const advance = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));

function setHidden(hidden: boolean) {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (hidden ? "hidden" : "visible") });
  document.dispatchEvent(new Event("visibilitychange"));
}

/** Counts the changes of the pulse's look, in its element and below it, per second of `ms`. */
async function looksPerSecond(pulse: HTMLElement, ms: number): Promise<number[]> {
  const changes: number[] = [];
  const started = Date.now();
  const observer = new MutationObserver((records) => records.forEach(() => changes.push(Date.now() - started)));
  observer.observe(pulse, { attributes: true, attributeFilter: ["style"], subtree: true });
  for (let at = 0; at < ms; at += 50) await advance(50);
  observer.disconnect();
  const seconds = Array.from({ length: Math.ceil(ms / 1000) }, () => 0);
  // One redraw shows every change made at the same moment; a change at `ms` itself opens the next second.
  for (const at of new Set(changes)) if (at < ms) seconds[Math.floor(at / 1000)]++;
  return seconds;
}

const pulses = [
  {
    name: "the HUD's ring",
    mount: () => {
      installFake({}, "hud");
      render(<HudPill />);
      return () => screen.getByTestId("pulse-ring");
    },
  },
  {
    name: "the title bar's REC badge",
    mount: () => {
      installFake({});
      recordingStore.setState({ state: "recording", type: "screen" });
      render(<TitleBar settings={null} />);
      return () => screen.getByTestId("rec-pulse");
    },
  },
];

beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "performance"] }));
afterEach(() => {
  setHidden(false);
  recordingStore.setState({ state: "idle", type: null });
  vi.useRealTimers();
});

describe.each(pulses)("$name", ({ mount }) => {
  it("pulses in at most 10 looks a second", async () => {
    const pulse = mount();
    await flush();
    const seconds = await looksPerSecond(pulse(), 3000);
    for (const looks of seconds) {
      expect(looks, JSON.stringify(seconds)).toBeGreaterThanOrEqual(3);
      expect(looks, JSON.stringify(seconds)).toBeLessThanOrEqual(10);
    }
  });

  it("holds still while its window is hidden and goes on when it is shown again", async () => {
    const pulse = mount();
    await flush();
    await act(async () => setHidden(true));
    expect(await looksPerSecond(pulse(), 3000)).toEqual([0, 0, 0]);
    await act(async () => setHidden(false));
    const shown = await looksPerSecond(pulse(), 2000);
    expect(shown.every((looks) => looks > 0), JSON.stringify(shown)).toBe(true);
  });
});

it("the REC badge's pulse ends with the recording", async () => {
  installFake({});
  recordingStore.setState({ state: "recording", type: "screen" });
  render(<TitleBar settings={null} />);
  await flush();
  expect(vi.getTimerCount()).toBeGreaterThan(0);
  await act(async () => recordingStore.setState({ state: "idle", type: null }));
  await advance(1000);
  expect(screen.queryByTestId("rec-badge")).toBeNull();
  expect(vi.getTimerCount()).toBe(0);
});
