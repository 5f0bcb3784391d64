import { describe, expect, it } from "vitest";
import { buildRegion, isMonitorList, isTooSmall, monitorAt, rectOf } from "../../src/region/regionMath";

const two = [
  { x: 0, y: 0, width: 1920, height: 1080 },
  { x: 1920, y: 0, width: 1920, height: 1080 },
];

describe("region maths", () => {
  it("gives the same rectangle for a drag in either direction", () => {
    expect(rectOf({ x: 50, y: 80 }, { x: 10, y: 20 })).toEqual(rectOf({ x: 10, y: 20 }, { x: 50, y: 80 }));
  });

  it.each([
    [{ width: 0, height: 0 }, true],
    [{ width: 300, height: 3 }, true],
    [{ width: 3.9, height: 400 }, true],
    [{ width: 4, height: 4 }, false],
  ])("%o is a cancel: %s", (rect, yes) => expect(isTooSmall(rect)).toBe(yes));

  it.each([
    [0, 0, 0],
    [1919.5, 10, 0],
    [1920, 10, 1],
    [3839.9, 1079.9, 1],
    [3840, 10, -1],
    [100, 1080, -1],
  ])("the point (%f, %f) lies on monitor %i", (x, y, index) => expect(monitorAt(two, x, y)).toBe(index));

  it("sends unrounded, unclamped fractions of the monitor holding the centre", () => {
    expect(buildRegion({ x: 1900, y: 100 }, { x: 2100, y: 300.5 }, 3840, 1080, two)).toEqual({
      x: 1900,
      y: 100,
      width: 200,
      height: 200.5,
      viewWidth: 3840,
      viewHeight: 1080,
      monitor: 1,
      fracX: -20 / 1920,
      fracY: 100 / 1080,
      fracW: 200 / 1920,
      fracH: 200.5 / 1080,
    });
    expect(buildRegion({ x: 0, y: 0 }, { x: 10, y: 10 }, 100, 100, [])).not.toHaveProperty("monitor");
  });

  it("accepts only a list of numeric rectangles as monitors", () => {
    expect(isMonitorList(two)).toBe(true);
    expect(isMonitorList(null)).toBe(false);
    expect(isMonitorList([{ x: 0, y: 0, width: "1920", height: 1080 }])).toBe(false);
  });
});
