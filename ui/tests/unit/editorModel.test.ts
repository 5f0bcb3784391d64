import { describe, expect, it } from "vitest";
import {
  buildEditSpec,
  clipLength,
  cropFromAnchor,
  defaultEdits,
  dragCropHandle,
  dragRect,
  dragText,
  duplicateText,
  formatClipTime,
  hasUnsavedEdits,
  moveInPoint,
  moveOutPoint,
  newRect,
  newText,
  overlayEntries,
  pictureBox,
  playFrom,
  pointerTime,
  resizeRect,
  specProblem,
  stageTransform,
  turnFit,
  type Edits,
} from "../../src/editor/editorModel";

const timing = { duration: 10, inPoint: 0, outPoint: 10 };
const natural = { width: 1920, height: 1080 };
const edits = (patch: Partial<Edits> = {}): Edits => ({ ...defaultEdits(), ...patch });

describe("export specification", () => {
  it("carries every control with its default", () => {
    expect(buildEditSpec(edits(), timing, natural, false)).toEqual({
      start: 0,
      end: 10,
      crop: null,
      rotate: 0,
      flipH: false,
      flipV: false,
      speed: 1,
      mute: false,
      volume: 1,
      text: [],
      rectangles: [],
      scaleHeight: null,
      aspect: null,
      format: "mp4",
      crf: 23,
      isImage: false,
    });
  });

  it("carries every changed control", () => {
    const spec = buildEditSpec(
      edits({ rotation: 180, flipH: true, flipV: true, speed: 2, muted: true, volume: 1.5, aspect: "9:16", resolution: 720, format: "gif", crf: 30 }),
      { duration: 10, inPoint: 2, outPoint: 7.5 },
      natural,
      false,
    );
    expect(spec).toMatchObject({ start: 2, end: 7.5, rotate: 180, flipH: true, flipV: true, speed: 2, mute: true, volume: 1.5, aspect: "9:16", scaleHeight: 720, format: "gif", crf: 30 });
  });

  it("sends an image as start 0, end 0 and isImage", () => {
    expect(buildEditSpec(edits(), { duration: 0, inPoint: 3, outPoint: 4 }, natural, true)).toMatchObject({ start: 0, end: 0, isImage: true });
  });

  it("turns crop fractions into pixels of the rotated frame", () => {
    const spec = buildEditSpec(edits({ rotation: 90, cropBox: { x: 0, y: 0, w: 0.5, h: 1 } }), timing, { width: 1920, height: 1080 }, false);
    expect(spec.crop).toEqual({ x: 0, y: 0, width: 540, height: 1920 });
  });

  it.each([
    [0.02, 0.5],
    [0.5, 0.02],
    [0.01, 0.01],
  ])("leaves out a crop of %s x %s and places overlays over the whole frame", (w, h) => {
    const text = { ...newText(1), xPct: 0.5, yPct: 0.25 };
    const spec = buildEditSpec(edits({ cropBox: { x: 0.1, y: 0.1, w, h }, texts: [text] }), timing, natural, false);
    expect(spec.crop).toBeNull();
    expect(spec.text[0]).toMatchObject({ x: 960, y: 270 });
  });

  it("places overlays inside an exported crop and scales rectangles with it", () => {
    const text = { ...newText(1), xPct: 0.5, yPct: 0.5, size: 40 };
    const rect = { ...newRect(2), xPct: 0, yPct: 0, wPct: 0.5, hPct: 0.5, opacity: 3 };
    const spec = buildEditSpec(edits({ cropBox: { x: 0.5, y: 0.5, w: 0.5, h: 0.5 }, texts: [text], rects: [rect] }), timing, { width: 1000, height: 800 }, false);
    expect(spec.crop).toEqual({ x: 500, y: 400, width: 500, height: 400 });
    expect(spec.text[0]).toEqual({ text: "Text", x: 750, y: 600, size: 40, color: "#ffffff", font: "Arial" });
    expect(spec.rectangles[0]).toEqual({ x: 500, y: 400, width: 250, height: 200, color: "#fff176", opacity: 1 });
  });

  it("replaces values that are not finite", () => {
    const spec = buildEditSpec(
      edits({ speed: NaN, volume: Infinity, texts: [{ ...newText(1), xPct: NaN, size: NaN }], rects: [{ ...newRect(1), wPct: NaN, opacity: NaN }] }),
      { duration: NaN, inPoint: NaN, outPoint: NaN },
      { width: 0, height: 0 },
      false,
    );
    expect(spec).toMatchObject({ start: 0, end: 0, speed: 1, volume: 1 });
    expect(spec.text[0]).toMatchObject({ x: 0, size: 0 });
    expect(spec.rectangles[0]).toMatchObject({ width: 1, opacity: 1 });
  });

  it.each([
    [{ texts: [{ ...newText(1), font: "Wingdings" }] }, 'The font "Wingdings" is not available.'],
    [{ texts: [{ ...newText(1), color: "red; drawbox" }] }, 'The text colour "red; drawbox" is not a colour like #ff0000.'],
    [{ rects: [{ ...newRect(1), color: "#12345" }] }, 'The rectangle colour "#12345" is not a colour like #ff0000.'],
  ])("names what the native export would refuse", (patch, message) => {
    expect(specProblem(buildEditSpec(edits(patch), timing, natural, false))).toBe(message);
  });

  it("accepts every offered font and swatch", () => {
    const texts = ["Arial", "Impact", "Times New Roman", "Courier New", "Verdana", "Comic Sans MS"].map((font) => ({ ...newText(1), font, color: "#EF4444" }));
    expect(specProblem(buildEditSpec(edits({ texts }), timing, natural, false))).toBeNull();
  });
});

describe("unsaved edits", () => {
  it.each<[string, Partial<Edits>]>([
    ["rotation", { rotation: 90 }],
    ["flip", { flipV: true }],
    ["speed", { speed: 0.5 }],
    ["mute", { muted: true }],
    ["volume", { volume: 0.5 }],
    ["aspect", { aspect: "1:1" }],
    ["resolution", { resolution: 480 }],
    ["format", { format: "gif" }],
    ["crf", { crf: 20 }],
    ["text", { texts: [newText(1)] }],
    ["rectangle", { rects: [newRect(1)] }],
    ["crop", { cropBox: { x: 0, y: 0, w: 0.5, h: 0.5 } }],
  ])("counts a changed %s", (_, patch) => {
    expect(hasUnsavedEdits(edits(patch), timing)).toBe(true);
  });

  it("ignores a tiny crop and untouched edits, and counts a picture's edits as a clip's", () => {
    const picture = { duration: 0, inPoint: 0, outPoint: 0 };
    expect(hasUnsavedEdits(edits({ cropBox: { x: 0, y: 0, w: 0.01, h: 0.5 } }), timing)).toBe(false);
    expect(hasUnsavedEdits(edits(), timing)).toBe(false);
    expect(hasUnsavedEdits(edits(), picture)).toBe(false);
    expect(hasUnsavedEdits(edits({ texts: [newText(1)] }), picture)).toBe(true);
    expect(hasUnsavedEdits(edits({ rotation: 90 }), picture)).toBe(true);
    expect(hasUnsavedEdits(edits(), { ...timing, inPoint: 1 })).toBe(true);
  });
});

describe("crop and grips", () => {
  it("spans exactly between the anchor and the pointer in any direction", () => {
    expect(cropFromAnchor(0.5, 0.5, 0.2, 0.8)).toEqual({ x: 0.2, y: 0.5, w: 0.3, h: 0.30000000000000004 });
    expect(cropFromAnchor(0.5, 0.5, 0.7, 0.1)).toEqual({ x: 0.5, y: 0.1, w: 0.19999999999999996, h: 0.4 });
  });

  const b = { x: 0.2, y: 0.2, w: 0.4, h: 0.4 };
  it.each([
    ["nw", 0.1, 0.1, { x: 0.1, y: 0.1, w: 0.5, h: 0.5 }],
    ["nw", 0.9, 0.9, { x: 0.58, y: 0.58, w: 0.02, h: 0.02 }],
    ["n", 0.9, 0.3, { x: 0.2, y: 0.3, w: 0.4, h: 0.3 }],
    ["ne", 0.1, 0.1, { x: 0.2, y: 0.1, w: 0.02, h: 0.5 }],
    ["e", 0.9, 0.9, { x: 0.2, y: 0.2, w: 0.7, h: 0.4 }],
    ["se", 0.0, 0.0, { x: 0.2, y: 0.2, w: 0.02, h: 0.02 }],
    ["s", 0.5, 0.7, { x: 0.2, y: 0.2, w: 0.4, h: 0.5 }],
    ["sw", 0.0, 0.1, { x: 0.0, y: 0.2, w: 0.6, h: 0.02 }],
    ["w", 0.7, 0.5, { x: 0.58, y: 0.2, w: 0.02, h: 0.4 }],
  ] as const)("handle %s to (%s, %s)", (h, px, py, want) => {
    const got = dragCropHandle(b, h, px, py);
    for (const k of ["x", "y", "w", "h"] as const) expect(got[k]).toBeCloseTo(want[k], 10);
  });

  it("finds the picture box of a contained, turned picture", () => {
    const el = { x: 0, y: 0, width: 800, height: 400 };
    expect(pictureBox({ width: 1600, height: 900 }, el, 0)).toEqual({ x: 44.44444444444446, y: 0, width: 711.1111111111111, height: 400 });
    const turned = pictureBox({ width: 1600, height: 900 }, el, 90)!;
    // Turned about its centre and shrunk to fit, as the element's transform draws it.
    expect(turned.width).toBeCloseTo(225);
    expect(turned.height).toBeCloseTo(400);
    expect(turned.x).toBeCloseTo(287.5);
    expect(turned.y).toBeCloseTo(0);
    expect(pictureBox({ width: 0, height: 0 }, el, 0)).toBeNull();
  });

  it.each([
    ["landscape turned in a wide box shrinks", { width: 1600, height: 900 }, 90, 0.5625],
    ["portrait turned in a wide box grows", { width: 900, height: 1600 }, 270, 16 / 9],
    ["half a turn keeps its size", { width: 1600, height: 900 }, 180, 1],
    ["not measured yet", { width: 0, height: 0 }, 90, 1],
  ] as const)("scales a turned element to contain its picture: %s", (_, natural, rotation, want) => {
    expect(turnFit(natural, { x: 0, y: 0, width: 800, height: 400 }, rotation)).toBeCloseTo(want, 10);
  });
});

describe("overlays", () => {
  const box = { x: 0, y: 0, width: 100, height: 100 };
  it("keeps a dragged text at most 0.95 across and a rectangle inside the picture", () => {
    expect(dragText(500, 500, 0, 0, box)).toEqual({ xPct: 0.95, yPct: 0.95 });
    expect(dragText(-50, 10, 0, 0, box)).toEqual({ xPct: 0, yPct: 0.1 });
    expect(dragRect(500, 0, 0, 0, box, { ...newRect(1), wPct: 0.25 })).toEqual({ xPct: 0.75, yPct: 0 });
  });

  it("resizes by each edge without passing the picture or going below 0.05", () => {
    const r = { ...newRect(1), xPct: 0.2, yPct: 0.2, wPct: 0.3, hPct: 0.3 };
    expect(resizeRect(r, "e", 1000, 0, 100, 100)).toMatchObject({ wPct: 0.8 });
    expect(resizeRect(r, "w", -1000, 0, 100, 100)).toMatchObject({ xPct: 0, wPct: 0.5 });
    expect(resizeRect(r, "n", 0, 1000, 100, 100)).toMatchObject({ hPct: 0.05 });
    const se = resizeRect(r, "se", 10, 20, 100, 100);
    expect(se.wPct).toBeCloseTo(0.4);
    expect(se.hPct).toBeCloseTo(0.5);
  });

  it("lists a duplicate right after the text it copies, oldest first", () => {
    const a = { ...newText(10) };
    const rect = newRect(10);
    const b = newText(5);
    const dup = duplicateText(a);
    expect(dup).toMatchObject({ xPct: 0.15000000000000002, yPct: 0.15000000000000002, createdAt: 10 });
    expect(overlayEntries([a, b, dup], [rect])).toEqual([
      { kind: "text", index: 1 },
      { kind: "text", index: 0 },
      { kind: "text", index: 2 },
      { kind: "rect", index: 0 },
    ]);
  });
});

describe("timeline", () => {
  it.each([
    [65, "1:05"],
    [0, "0:00"],
    [NaN, "0:00"],
    [Infinity, "0:00"],
    [599.9, "9:59"],
  ])("writes %s seconds as %s", (s, text) => expect(formatClipTime(s)).toBe(text));

  it("keeps the range at least 0.1 s long and maps pointer positions to times", () => {
    expect(moveInPoint(9.99, 5)).toBeCloseTo(4.9);
    expect(moveOutPoint(0, 3)).toBeCloseTo(3.1);
    expect(pointerTime(150, 100, 200, 10)).toBe(2.5);
    expect(pointerTime(-10, 100, 200, 10)).toBe(0);
    expect(pointerTime(900, 100, 200, 10)).toBe(10);
    expect(formatClipTime(clipLength({ duration: 20, inPoint: 5, outPoint: 15 }, 2))).toBe("0:05");
  });

  it("starts playback from the in point when outside the kept range", () => {
    const t = { duration: 10, inPoint: 2, outPoint: 6 };
    expect(playFrom(1, t)).toBe(2);
    expect(playFrom(6, t)).toBe(2);
    expect(playFrom(4, t)).toBe(4);
  });

  it("mirrors after turning, in the order the export applies them", () => {
    expect(stageTransform({ flipH: true, flipV: true, rotation: 90 }, 0.5)).toBe("scaleX(-1) scaleY(-1) rotate(90deg) scale(0.5)");
  });
});
