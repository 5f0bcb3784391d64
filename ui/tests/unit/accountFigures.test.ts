import { afterEach, describe, expect, it, vi } from "vitest";
import { formatBytes, formatResetsIn, quotaPercent } from "../../src/settings/accountFigures";
import { buildHeatmapWeeks, heatmapLevel, heatTooltip } from "../../src/settings/heatmapWeeks";

describe("account figures", () => {
  it.each([
    [1536, "1.50 KB"],
    [512, "512.00 B"],
    [0, "0 B"],
    [null, "0 B"],
    [3 * 1024 ** 3, "3.00 GB"],
  ])("formatBytes(%s) is %s", (n, text) => expect(formatBytes(n)).toBe(text));

  it("caps the quota percentage", () => {
    expect(quotaPercent(3 * 1024 ** 3, 5 * 1024 ** 3)).toBe(60);
    expect(quotaPercent(9, 5)).toBe(100);
    expect(quotaPercent(9, 0)).toBe(0);
  });

  it.each([
    [90060, "1d 1h"],
    [3599, "59m"],
    [30, "1m"],
    [7200, "2h 0m"],
    [0, null],
  ])("resets in %s s reads %s", (s, text) => expect(formatResetsIn(s)).toBe(text));

  it.each([
    [10, 100, 1],
    [10.1, 100, 2],
    [30, 100, 2],
    [60, 100, 3],
    [100, 100, 4],
    [50, null, 0],
    [0, 100, 0],
  ])("level of %s of %s is %s", (bytes, biggest, level) => expect(heatmapLevel(bytes, biggest)).toBe(level));
});

describe("heatmap weeks", () => {
  afterEach(() => vi.useRealTimers());
  it("starts on a Sunday 370-376 days back, ends today and places days by local date", () => {
    const now = new Date(2026, 2, 9, 15, 30);
    const weeks = buildHeatmapWeeks([{ day: "2026-03-08", bytes: 5, count: 1 }], 5, now);
    const first = weeks[0][0].date;
    const last = weeks[weeks.length - 1].at(-1)!;
    expect(first.getDay()).toBe(0);
    const back = Math.round((new Date(2026, 2, 9).getTime() - first.getTime()) / 86400000);
    expect(back).toBeGreaterThanOrEqual(370);
    expect(back).toBeLessThanOrEqual(376);
    expect(last.key).toBe("2026-03-09");
    const cell = weeks.flat().find((c) => c.key === "2026-03-08")!;
    expect(cell.level).toBe(4);
    expect(heatTooltip(cell)).toBe("08/03/2026 · 1 envio · 5.00 B");
    expect(heatTooltip({ ...cell, count: 2 })).toContain("2 envios");
  });
});
