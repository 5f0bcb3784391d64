import { describe, expect, it } from "vitest";
import { accentTextFor, accentThemes, ambientMix, applyAccentTheme, findTheme, parseRgb, relativeLuminance } from "../../src/lib/accentThemes";
import { formatTimer, planLabel, singleLine } from "../../src/lib/format";
import { clampMenu } from "../../src/components/ContextMenu";
import { planDrop, TOO_MANY_FILES } from "../../src/main/dropFilter";
import { optionalText } from "../../src/main/UploadDialog";
import { ambientGradients } from "../../src/main/AmbientBackground";
import { isPermissionError } from "../../src/main/captureErrors";
import { parseHudMode, initialMode } from "../../src/hud/hudMode";
import { thumbnailKind, toastLook } from "../../src/preview/toastLook";

describe("accent themes", () => {
  it("holds the 30 themes in display order, ending with dynamic white", () => {
    expect(accentThemes).toHaveLength(30);
    expect(accentThemes[0]).toEqual({ key: "red", name: "Red", hex: "#FB2C36", rgb: "251, 44, 54" });
    expect(accentThemes[29]).toEqual({ key: "dynamic", name: "Dynamic", hex: "#FFFFFF", rgb: "255, 255, 255" });
    for (const t of accentThemes) expect(t.hex.slice(1).match(/../g)!.map((h) => parseInt(h, 16)).join(", ")).toBe(t.rgb);
  });

  it.each([
    [null, "#ffffff", "#000000"],
    ["no_such_theme", "#ffffff", "#000000"],
    ["blue", "#2B7FFF", "#ffffff"],
    ["yellow", "#F0B100", "#000000"],
    ["amber", "#FE9A00", "#ffffff"],
    ["lime", "#7CCF00", "#000000"],
    ["green", "#00C950", "#ffffff"],
  ])("theme %s gives accent %s with %s text", (key, hex, text) => {
    applyAccentTheme(key);
    const style = document.documentElement.style;
    expect(style.getPropertyValue("--accent")).toBe(hex);
    expect(style.getPropertyValue("--accent-rgb")).toBe(findTheme(key).rgb);
    expect(style.getPropertyValue("--accent-text")).toBe(text);
  });

  it("gives white text at exactly 0.45 and black only above it", () => {
    expect(accentTextFor(0.45)).toBe("#ffffff");
    expect(accentTextFor(0.4500001)).toBe("#000000");
    expect(relativeLuminance(255, 255, 255)).toBeCloseTo(1);
  });

  it("mixes the ambient's second colour toward (52, 68, 175) by 42 %", () => {
    expect(ambientMix([255, 255, 255])).toEqual([170, 176, 221]);
    expect(ambientMix(parseRgb("0, 187, 167"))).toEqual([22, 137, 170]);
    expect(ambientGradients("teal")).toContain("rgba(0, 187, 167, 0.19)");
    expect(ambientGradients(null)).toContain("rgba(170, 176, 221, 0.17)");
  });
});

describe("formatters", () => {
  it.each([
    [0, "0:00"],
    [1, "0:01"],
    [75, "1:15"],
    [3660, "61:00"],
    [3725, "62:05"],
  ])("timer of %i s reads %s", (s, text) => expect(formatTimer(s)).toBe(text));

  it.each([
    ["free", "Free"],
    ["plus", "PLUS"],
    ["enterprise", "Enterprise"],
    ["gold", "Free"],
    [null, "Free"],
    [undefined, "Free"],
  ])("plan %s reads %s", (plan, label) => expect(planLabel(plan)).toBe(label));

  it("turns line breaks into blanks and blank text into null", () => {
    expect(singleLine("a\r\nb\nc\rd")).toBe("a b c d");
    expect(optionalText("   ")).toBeNull();
    expect(optionalText("  My\nclip ")).toBe("My clip");
  });
});

describe("file drop", () => {
  const nine = Array.from({ length: 9 }, (_, i) => `/v/clip${i}.mp4`);
  it("keeps the accepted files in order and drops the rest", () => {
    const plan = planDrop([...nine.slice(0, 4), "/v/notes.txt", "/v/folder", ...nine.slice(4), "/v/a.pdf"]);
    expect(plan).toEqual({ kind: "open", paths: nine, skipped: 3 });
  });
  it("refuses ten accepted files with the album limit", () => {
    expect(planDrop([...nine, "/v/x.PNG"])).toEqual({ kind: "too-many", message: TOO_MANY_FILES });
  });
  it.each([
    ["/v/CLIP.MP4", true],
    ["/v/shot.Jpeg", true],
    ["/v/movie.mkv", true],
    ["/v/no_extension", false],
    ["/v/archive.zip", false],
    ["/home/u/folder.d/file", false],
  ])("%s accepted: %s", (path, ok) => {
    expect(planDrop([path]).kind).toBe(ok ? "open" : "nothing");
  });
  it("says why when nothing dropped can be uploaded, and stays silent for an empty drop", () => {
    expect(planDrop(["/v/a.txt"])).toMatchObject({ kind: "nothing", reason: expect.stringContaining("can't be uploaded") });
    expect(planDrop([])).toEqual({ kind: "nothing" });
    expect(planDrop(undefined)).toEqual({ kind: "nothing" });
  });
});

describe("context menu placement", () => {
  it.each([
    [100, 100, { left: 100, top: 100 }],
    [1090, 100, { left: 1100 - 176 - 8, top: 100 }],
    [100, 715, { left: 100, top: 720 - 200 - 8 }],
    [-5, -5, { left: 8, top: 8 }],
  ])("a 176x200 menu at (%i, %i) stays 8 px inside", (x, y, pos) => {
    expect(clampMenu(x, y, 176, 200, 1100, 720)).toEqual(pos);
  });
});

describe("permission errors", () => {
  it.each([
    ["Screen recording permission is required.", true],
    ["Permission denied (os error 13)", false],
    ["could not write: permission denied", false],
    ["already recording", false],
  ])("%s is the permission error: %s", (text, yes) => expect(isPermissionError(text)).toBe(yes));
});

describe("HUD mode", () => {
  it("reads the bare mode and the mode with its session start", () => {
    expect(parseHudMode("buffering")).toEqual({ mode: "buffering", startedAtMs: null });
    expect(parseHudMode({ mode: "recording", startedAtMs: 5 })).toEqual({ mode: "recording", startedAtMs: 5 });
    expect(parseHudMode("paused")).toBeNull();
    expect(parseHudMode({ mode: "recording", startedAtMs: "x" })).toEqual({ mode: "recording", startedAtMs: null });
  });
  it("starts from the query, recording by default", () => {
    expect(initialMode("?mode=buffering")).toBe("buffering");
    expect(initialMode("")).toBe("recording");
    expect(initialMode("?mode=odd")).toBe("recording");
  });
});

describe("capture toast look", () => {
  it.each([
    [{ path: "", status: "saved" }, "Saved"],
    [{ path: "", status: "uploading" }, "Uploading..."],
    [{ path: "", status: "uploaded", url: "u" }, "Link copied"],
    [{ path: "", status: "uploaded", url: "u", copied: false }, "Uploaded"],
    [{ path: "", status: "failed" }, "Upload failed"],
    [{ path: "", status: "whatever" }, "Saved"],
  ])("%o reads %s", (payload, label) => expect(toastLook(payload).label).toBe(label));

  it.each([
    ["/c/A.MP4", "video"],
    ["/c/a.mov", "video"],
    ["/c/a.WEBM", "video"],
    ["/c/a.gif", "image"],
    ["/c/a.PNG", "image"],
    ["/c/a.mkv", "video"],
  ])("%s shows as %s", (path, kind) => expect(thumbnailKind(path)).toBe(kind));
});
