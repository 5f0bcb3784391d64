import { describe, expect, it } from "vitest";
import { badgeAt, ringAt } from "../../src/lib/pulseLooks";

describe("the HUD's pulsing ring", () => {
  // Part of the period -> the ring's scale and opacity: it grows to twice the dot and fades by
  // three quarters of the period, eased out (cubic-bezier 0, 0, 0.2, 1: 84 % of the way at half
  // the time), then rests until the next period.
  const period = [
    [0, 1, 0.6],
    [0.375, 1.839, 0.097],
    [0.75, 2, 0],
    [0.9, 2, 0],
    [1, 1, 0.6],
    [2.375, 1.839, 0.097],
  ];
  it.each([1, 2])("follows its curve in a period of %i s", (seconds) => {
    for (const [part, scale, opacity] of period) {
      const look = ringAt(part * seconds * 1000, seconds, false);
      expect(look.scale, `scale at ${part}`).toBeCloseTo(scale, 2);
      expect(look.opacity, `opacity at ${part}`).toBeCloseTo(opacity, 2);
    }
  });

  it("only fades, at its full size, with reduced motion", () => {
    for (const [part, , opacity] of period) {
      expect(ringAt(part * 1000, 1, true)).toEqual({ scale: 2, opacity: expect.closeTo(opacity, 2) });
    }
  });
});

describe("the title bar's REC badge", () => {
  // Time -> the badge's opacity (1, 0.6, 1 over 2 s, eased in and out) and its halo, which pings
  // like the HUD's ring from 75 % once a second.
  const looks = [
    [0, 1, 1, 0.75],
    [375, 0.883, 1.839, 0.121],
    [500, 0.8, 1.934, 0.049],
    [900, 0.608, 2, 0],
    [1000, 0.6, 1, 0.75],
    [1500, 0.8, 1.934, 0.049],
    [2000, 1, 1, 0.75],
  ];
  it("pulses and pings", () => {
    for (const [ms, opacity, scale, haloOpacity] of looks) {
      const look = badgeAt(ms, false);
      expect(look.opacity, `opacity at ${ms} ms`).toBeCloseTo(opacity, 2);
      expect(look.halo.scale, `halo at ${ms} ms`).toBeCloseTo(scale, 2);
      expect(look.halo.opacity, `halo at ${ms} ms`).toBeCloseTo(haloOpacity, 2);
    }
  });

  it("keeps its halo still behind the dot with reduced motion, and still fades", () => {
    expect(badgeAt(375, true)).toEqual({ opacity: expect.closeTo(badgeAt(375, false).opacity, 5), halo: { scale: 1, opacity: 0.75 } });
  });
});
