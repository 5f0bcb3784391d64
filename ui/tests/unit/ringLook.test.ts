import { describe, expect, it } from "vitest";
import { ringAt } from "../../src/hud/ringLook";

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
