// The clip editor's state and the pure maths behind its tools: the export specification, the
// crop box and its handles, overlay drags and resizes, and the timeline. Components only call
// these, so every number the export sends is decided here.

export const SPEEDS = [0.25, 0.5, 1, 1.5, 2, 4] as const;
export const ASPECTS = ["source", "9:16", "1:1", "4:5"] as const;
export const RESOLUTIONS = [0, 1080, 720, 480] as const;
export const FONTS: readonly [label: string, family: string][] = [
  ["Arial", "Arial"],
  ["Impact", "Impact"],
  ["Times", "Times New Roman"],
  ["Courier", "Courier New"],
  ["Verdana", "Verdana"],
  ["Comic Sans", "Comic Sans MS"],
];
export const SWATCHES = ["#ffffff", "#000000", "#ef4444", "#f59e0b", "#22c55e", "#3b82f6", "#a855f7", "#ec4899"];

export type Aspect = (typeof ASPECTS)[number];
export type Format = "mp4" | "gif";

export interface TextOverlay {
  text: string;
  xPct: number;
  yPct: number;
  size: number;
  color: string;
  font: string;
  createdAt: number;
}

export interface RectOverlay {
  xPct: number;
  yPct: number;
  wPct: number;
  hPct: number;
  color: string;
  opacity: number;
  createdAt: number;
}

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Edits {
  rotation: number;
  flipH: boolean;
  flipV: boolean;
  speed: number;
  muted: boolean;
  volume: number;
  aspect: Aspect;
  resolution: number;
  format: Format;
  crf: number;
  cropBox: Box | null;
  texts: TextOverlay[];
  rects: RectOverlay[];
}

export const defaultEdits = (): Edits => ({
  rotation: 0,
  flipH: false,
  flipV: false,
  speed: 1,
  muted: false,
  volume: 1,
  aspect: "source",
  resolution: 0,
  format: "mp4",
  crf: 23,
  cropBox: null,
  texts: [],
  rects: [],
});

export const newText = (createdAt: number): TextOverlay => ({
  text: "Text",
  xPct: 0.1,
  yPct: 0.1,
  size: 48,
  color: "#ffffff",
  font: "Arial",
  createdAt,
});

export const newRect = (createdAt: number): RectOverlay => ({
  xPct: 0.1,
  yPct: 0.1,
  wPct: 0.25,
  hPct: 0.15,
  color: "#fff176",
  opacity: 1,
  createdAt,
});

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const finite = (v: number, fallback: number) => (Number.isFinite(v) ? v : fallback);

export interface Timing {
  duration: number;
  inPoint: number;
  outPoint: number;
}

/** Whether the edits or the kept range differ from what freshly loaded media starts with. */
export function hasUnsavedEdits(e: Edits, t: Timing): boolean {
  const crop = e.cropBox && e.cropBox.w > 0.01 && e.cropBox.h > 0.01;
  return (
    e.rotation !== 0 ||
    e.flipH ||
    e.flipV ||
    e.speed !== 1 ||
    e.muted ||
    e.volume !== 1 ||
    e.aspect !== "source" ||
    e.resolution !== 0 ||
    e.format !== "mp4" ||
    e.crf !== 23 ||
    t.inPoint !== 0 ||
    t.outPoint !== t.duration ||
    e.texts.length > 0 ||
    e.rects.length > 0 ||
    !!crop
  );
}

export interface EditSpec {
  start: number;
  end: number;
  crop: { x: number; y: number; width: number; height: number } | null;
  rotate: number;
  flipH: boolean;
  flipV: boolean;
  speed: number;
  mute: boolean;
  volume: number;
  text: { text: string; x: number; y: number; size: number; color: string; font: string }[];
  rectangles: { x: number; y: number; width: number; height: number; color: string; opacity: number }[];
  scaleHeight: number | null;
  aspect: string | null;
  format: Format;
  crf: number;
  isImage: boolean;
}

export function buildEditSpec(e: Edits, t: Timing, natural: { width: number; height: number }, isImage: boolean): EditSpec {
  const W = natural.width || 1;
  const H = natural.height || 1;
  const turned = e.rotation === 90 || e.rotation === 270;
  const FW = turned ? H : W;
  const FH = turned ? W : H;
  const c = e.cropBox && e.cropBox.w > 0.02 && e.cropBox.h > 0.02 ? e.cropBox : null;
  const px = (xPct: number) => finite(c ? c.x * FW + xPct * c.w * FW : xPct * FW, 0);
  const py = (yPct: number) => finite(c ? c.y * FH + yPct * c.h * FH : yPct * FH, 0);
  return {
    start: isImage ? 0 : finite(t.inPoint, 0),
    end: isImage ? 0 : finite(t.outPoint, finite(t.duration, 0)),
    crop: c
      ? { x: finite(c.x * FW, 0), y: finite(c.y * FH, 0), width: finite(c.w * FW, 0), height: finite(c.h * FH, 0) }
      : null,
    rotate: e.rotation,
    flipH: e.flipH,
    flipV: e.flipV,
    speed: finite(e.speed, 1),
    mute: e.muted,
    volume: finite(e.volume, 1),
    // The native side reads the font size as a whole number of pixels.
    text: e.texts.map((o) => ({
      text: o.text,
      x: px(o.xPct),
      y: py(o.yPct),
      size: Math.round(finite(o.size, 0)),
      color: o.color,
      font: o.font,
    })),
    rectangles: e.rects.map((r) => ({
      x: px(r.xPct),
      y: py(r.yPct),
      width: finite(Math.max(c ? r.wPct * FW * c.w : r.wPct * FW, 1), 1),
      height: finite(Math.max(c ? r.hPct * FH * c.h : r.hPct * FH, 1), 1),
      color: r.color,
      opacity: clamp(finite(r.opacity, 1), 0, 1),
    })),
    scaleHeight: e.resolution === 0 ? null : e.resolution,
    aspect: e.aspect === "source" ? null : e.aspect,
    format: e.format,
    crf: e.crf,
    isImage,
  };
}

const FAMILIES = new Set(FONTS.map(([, family]) => family));
const HEX = /^#[0-9a-fA-F]{6}$/;

/**
 * The reason the native export would refuse this specification, or null. Checked before the
 * export is sent so the user is told what to change instead of getting a parser message.
 */
export function specProblem(spec: EditSpec): string | null {
  if (!spec.isImage && !(spec.end > spec.start)) return "The kept range is empty.";
  for (const t of spec.text) {
    if (!FAMILIES.has(t.font)) return `The font "${t.font}" is not available.`;
    if (!HEX.test(t.color)) return `The text colour "${t.color}" is not a colour like #ff0000.`;
    if (!(t.size > 0)) return "A text needs a size above 0.";
  }
  for (const r of spec.rectangles) {
    if (!HEX.test(r.color)) return `The rectangle colour "${r.color}" is not a colour like #ff0000.`;
  }
  if (!Number.isInteger(spec.crf) || spec.crf < 18 || spec.crf > 32) return "Quality is out of range.";
  return null;
}

// ---- crop ----

export function cropFromAnchor(ax: number, ay: number, px: number, py: number): Box {
  return { x: Math.min(ax, px), y: Math.min(ay, py), w: Math.abs(px - ax), h: Math.abs(py - ay) };
}

export type Handle = "nw" | "n" | "ne" | "e" | "se" | "s" | "sw" | "w";
export const HANDLES: Handle[] = ["nw", "n", "ne", "e", "se", "s", "sw", "w"];
const MIN_CROP = 0.02;

export function dragCropHandle(b: Box, handle: Handle, px: number, py: number): Box {
  let { x, y, w, h } = b;
  const west = () => {
    const nx = Math.min(px, b.x + b.w - MIN_CROP);
    w = b.x + b.w - nx;
    x = nx;
  };
  const north = () => {
    const ny = Math.min(py, b.y + b.h - MIN_CROP);
    h = b.y + b.h - ny;
    y = ny;
  };
  const east = () => (w = Math.max(px - b.x, MIN_CROP));
  const south = () => (h = Math.max(py - b.y, MIN_CROP));
  if (handle.includes("n")) north();
  if (handle.includes("s")) south();
  if (handle.includes("w")) west();
  if (handle.includes("e")) east();
  return { x, y, w, h };
}

// ---- picture box ----

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

const quarterTurned = (rotation: number) => rotation === 90 || rotation === 270;

/**
 * The extra scale of a quarter-turned element, so that its turned picture is contained in the
 * element's box as the unturned one is (1 when not turned or not measured yet).
 */
export function turnFit(natural: { width: number; height: number }, el: Rect, rotation: number): number {
  if (!quarterTurned(rotation) || !natural.width || !natural.height || !el.width || !el.height) return 1;
  const flat = Math.min(el.width / natural.width, el.height / natural.height);
  const turned = Math.min(el.width / natural.height, el.height / natural.width);
  return turned / flat;
}

/** Where the picture is drawn inside the element's box, after the rotation. */
export function pictureBox(natural: { width: number; height: number }, el: Rect, rotation: number): Rect | null {
  if (!natural.width || !natural.height || !el.width || !el.height) return null;
  const s = Math.min(el.width / natural.width, el.height / natural.height) * turnFit(natural, el, rotation);
  const turned = quarterTurned(rotation);
  const width = (turned ? natural.height : natural.width) * s;
  const height = (turned ? natural.width : natural.height) * s;
  return { x: el.x + (el.width - width) / 2, y: el.y + (el.height - height) / 2, width, height };
}

export function pointerFractions(stageX: number, stageY: number, box: Rect): { px: number; py: number } {
  return { px: clamp((stageX - box.x) / box.width, 0, 1), py: clamp((stageY - box.y) / box.height, 0, 1) };
}

// ---- overlays ----

/** New corner of a dragged text: the pointer minus its grab offset, as fractions, at most 0.95. */
export function dragText(stageX: number, stageY: number, offX: number, offY: number, box: Rect) {
  return {
    xPct: clamp((stageX - box.x - offX) / box.width, 0, 0.95),
    yPct: clamp((stageY - box.y - offY) / box.height, 0, 0.95),
  };
}

export function dragRect(stageX: number, stageY: number, offX: number, offY: number, box: Rect, r: RectOverlay) {
  return {
    xPct: clamp((stageX - box.x - offX) / box.width, 0, 1 - r.wPct),
    yPct: clamp((stageY - box.y - offY) / box.height, 0, 1 - r.hPct),
  };
}

const MIN_RECT = 0.05;

export function resizeRect(r0: RectOverlay, handle: Handle, dx: number, dy: number, P: number, Q: number): RectOverlay {
  const r = { ...r0 };
  if (handle.includes("e")) r.wPct = clamp((r0.wPct * P + dx) / P, MIN_RECT, 1 - r0.xPct);
  if (handle.includes("s")) r.hPct = clamp((r0.hPct * Q + dy) / Q, MIN_RECT, 1 - r0.yPct);
  if (handle.includes("w")) {
    const right = r0.xPct + r0.wPct;
    r.wPct = clamp((r0.wPct * P - dx) / P, MIN_RECT, right);
    r.xPct = right - r.wPct;
  }
  if (handle.includes("n")) {
    const bottom = r0.yPct + r0.hPct;
    r.hPct = clamp((r0.hPct * Q - dy) / Q, MIN_RECT, bottom);
    r.yPct = bottom - r.hPct;
  }
  return r;
}

export const duplicateText = (t: TextOverlay): TextOverlay => ({ ...t, xPct: t.xPct + 0.05, yPct: t.yPct + 0.05 });

export type OverlayRef = { kind: "text" | "rect"; index: number };

/** Panel order: oldest first; on equal times texts before rectangles, each in list order. */
export function overlayEntries(texts: TextOverlay[], rects: RectOverlay[]): OverlayRef[] {
  const all = [
    ...texts.map((t, index) => ({ kind: "text" as const, index, at: t.createdAt, rank: 0 })),
    ...rects.map((r, index) => ({ kind: "rect" as const, index, at: r.createdAt, rank: 1 })),
  ];
  all.sort((a, b) => a.at - b.at || a.rank - b.rank || a.index - b.index);
  return all.map(({ kind, index }) => ({ kind, index }));
}

// ---- timeline ----

export function formatClipTime(s: number): string {
  if (!Number.isFinite(s)) return "0:00";
  const whole = Math.max(0, Math.floor(s));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

export const clipLength = (t: Timing, speed: number) => (t.outPoint - t.inPoint) / speed;

export const timeToFraction = (time: number, duration: number) => (duration > 0 ? time / duration : 0);

export function pointerTime(x: number, trackLeft: number, trackWidth: number, duration: number): number {
  return clamp((x - trackLeft) / trackWidth, 0, 1) * duration;
}

export const moveInPoint = (time: number, outPoint: number) => Math.min(time, outPoint - 0.1);
export const moveOutPoint = (time: number, inPoint: number) => Math.max(time, inPoint + 0.1);

/** Where play starts: from the in point when the playhead is outside the kept range. */
export function playFrom(current: number, t: Timing): number {
  return current < t.inPoint || current >= t.outPoint ? t.inPoint : current;
}

/** The element's transform: mirrored, turned, and scaled by `fit` (see turnFit). */
export function stageTransform(e: Pick<Edits, "flipH" | "flipV" | "rotation">, fit = 1): string {
  return `${e.flipH ? "scaleX(-1) " : ""}${e.flipV ? "scaleY(-1) " : ""}rotate(${e.rotation}deg) scale(${fit})`;
}
