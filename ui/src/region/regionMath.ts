import type { Monitor, Region } from "../lib/types";

export interface Point {
  x: number;
  y: number;
}

export function rectOf(a: Point, b: Point) {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(a.x - b.x), height: Math.abs(a.y - b.y) };
}

/** A drag narrower or lower than 4 CSS pixels on either side is a click: it cancels. */
export function isTooSmall(rect: { width: number; height: number }): boolean {
  return rect.width < 4 || rect.height < 4;
}

/** Index of the first monitor holding the point; left and top edges belong to it, right and bottom do not. */
export function monitorAt(monitors: Monitor[], cx: number, cy: number): number {
  return monitors.findIndex((m) => cx >= m.x && cx < m.x + m.width && cy >= m.y && cy < m.y + m.height);
}

export function isMonitorList(value: unknown): value is Monitor[] {
  return (
    Array.isArray(value) &&
    value.every((m) => m && ["x", "y", "width", "height"].every((k) => typeof (m as Record<string, unknown>)[k] === "number"))
  );
}

/** The Region handed to the native side; monitor keys only when the rectangle's centre is on one. */
export function buildRegion(a: Point, b: Point, viewWidth: number, viewHeight: number, monitors: Monitor[]): Region {
  const r = rectOf(a, b);
  const region: Region = { x: r.x, y: r.y, width: r.width, height: r.height, viewWidth, viewHeight };
  const index = monitorAt(monitors, r.x + r.width / 2, r.y + r.height / 2);
  if (index >= 0) {
    const m = monitors[index];
    region.monitor = index;
    region.fracX = (r.x - m.x) / m.width;
    region.fracY = (r.y - m.y) / m.height;
    region.fracW = r.width / m.width;
    region.fracH = r.height / m.height;
  }
  return region;
}
