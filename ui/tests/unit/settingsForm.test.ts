import { describe, expect, it } from "vitest";
import { comboFromKeyEvent, customLength, hasDuplicateHotkeys, initialPicker, pickerBounds } from "../../src/settings/settingsForm";
import { formatFileSize, ThumbnailQueue } from "../../src/local/thumbnailQueue";
import { fileNameOf, isVideoItem, itemKey, postLink } from "../../src/gallery/galleryItems";

const press = (code: string, mods: Partial<Record<"ctrlKey" | "altKey" | "shiftKey" | "metaKey", boolean>> = {}) => ({
  code,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...mods,
});

describe("hotkey recording", () => {
  it.each([
    [press("KeyS", { ctrlKey: true, shiftKey: true }), "Control+Shift+S"],
    [press("KeyK", { ctrlKey: true, altKey: true, shiftKey: true, metaKey: true }), "Control+Alt+Shift+Super+K"],
    [press("F9"), "F9"],
    [press("F12", { altKey: true }), "Alt+F12"],
    [press("Digit3"), "3"],
    [press("Backslash"), "\\"],
    [press("ArrowLeft", { shiftKey: true }), "Shift+Left"],
    [press("Backquote"), "`"],
    [press("ShiftLeft", { shiftKey: true }), null],
    [press("PrintScreen"), null],
    [press("Numpad5"), null],
    [press("Escape"), null],
    [press("Delete"), null],
  ])("%o records %s", (e, text) => expect(comboFromKeyEvent(e)).toBe(text));

  it("treats only equal non-empty texts as duplicates", () => {
    expect(hasDuplicateHotkeys({ screenshot: "F7", saveClip: "F7", record: "F9" })).toBe(true);
    expect(hasDuplicateHotkeys({ screenshot: "", saveClip: "", record: "F9", regionScreenshot: "F6", recordArea: "F10" })).toBe(false);
    expect(hasDuplicateHotkeys({ screenshot: "F7", saveClip: "F8", record: "F9", regionScreenshot: "F6", recordArea: "F10" })).toBe(false);
  });
});

describe("clip length picker", () => {
  it.each([
    [45, true, "Seconds", 45],
    [180, true, "Minutes", 3],
    [60, false, "Seconds", 60],
  ] as const)("opens %s s in custom %s, unit %s, showing %s", (value, custom, unit, shown) => {
    expect(initialPicker(value)).toEqual({ custom, unit });
    expect(pickerBounds(unit).shown(value)).toBe(shown);
  });

  it.each([
    ["7", "Minutes", 420],
    ["0", "Minutes", 60],
    ["0", "Seconds", 5],
    ["abc", "Seconds", 5],
    ["700", "Seconds", 600],
    ["3", "Seconds", 5],
  ] as const)("typing %s in %s stores %s s", (typed, unit, stored) => expect(customLength(typed, unit)).toBe(stored));
});

describe("local files", () => {
  it.each([
    [512, "512 B"],
    [1024, "1.0 KB"],
    [1048575, "1024.0 KB"],
    [5 * 1024 ** 3, "5.0 GB"],
    [2048 * 1024 ** 3, "2048.0 GB"],
  ])("formatFileSize(%s) is %s", (b, text) => expect(formatFileSize(b)).toBe(text));

  it("runs three thumbnails at a time in order and drops withdrawn requests", async () => {
    const started: string[] = [];
    const finish: Record<string, (v: string) => void> = {};
    const q = new ThumbnailQueue((p) => {
      started.push(p);
      return new Promise((r) => (finish[p] = r));
    });
    const reqs = ["a", "b", "c", "d", "e"].map((p) => q.request(p));
    expect(started).toEqual(["a", "b", "c"]);
    reqs[3].cancel();
    finish.a("ta");
    await expect(reqs[0].promise).resolves.toBe("ta");
    await Promise.resolve();
    expect(started).toEqual(["a", "b", "c", "e"]);
  });

  it("serves cards near the screen first, and a card gone from it in its old place", async () => {
    const started: string[] = [];
    const finish: ((v: string) => void)[] = [];
    const q = new ThumbnailQueue((p) => {
      started.push(p);
      return new Promise((r) => finish.push(r));
    });
    const reqs = ["a", "b", "c", "d", "e", "f", "g"].map((p) => q.request(p));
    for (const i of [6, 5, 4]) reqs[i].setNear(true);
    reqs[4].setNear(false);
    for (let i = 0; i < 4; i++) {
      finish[i]("t");
      await new Promise((r) => setTimeout(r));
    }
    expect(started).toEqual(["a", "b", "c", "f", "g", "d", "e"]);
  });
});

describe("gallery items", () => {
  it("derives key, link, kind and file name", () => {
    const item = { url: "https://cdn.test/u/Clip.MP4?sig=1" };
    expect(itemKey(item)).toBe(item.url);
    expect(postLink(item)).toBe(item.url);
    expect(postLink({ code: "abc", url: "x" }, "https://site.test")).toBe("https://site.test/p/abc");
    expect(isVideoItem(item)).toBe(true);
    expect(isVideoItem({ url: "https://cdn.test/a.png?x=.mp4" })).toBe(false);
    expect(fileNameOf(item)).toBe("Clip.MP4");
    expect(fileNameOf({})).toBe("");
  });
});
