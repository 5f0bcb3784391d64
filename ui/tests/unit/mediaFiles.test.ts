import { describe, expect, it } from "vitest";
import { isVideoItem } from "../../src/gallery/galleryItems";
import { clipEditorStore } from "../../src/lib/stores";
import { planDrop } from "../../src/main/dropFilter";
import { thumbnailKind } from "../../src/preview/toastLook";

// Every page that tells videos from pictures agrees with the native side's list.
describe("media files", () => {
  it.each([
    ["/v/a.mp4", "video"],
    ["/v/a.MOV", "video"],
    ["/v/a.mkv", "video"],
    ["/v/a.WebM", "video"],
    ["/v/a.png", "picture"],
    ["/v/a.JPG", "picture"],
    ["/v/a.jpeg", "picture"],
    ["/v/a.gif", "picture"],
    ["/v/a.webp", "picture"],
    ["/v/a.avi", "other"],
    ["/v/a.mkv.txt", "other"],
    ["/v/mkv", "other"],
  ])("%s is a %s everywhere", (path, kind) => {
    expect(thumbnailKind(path)).toBe(kind === "video" ? "video" : "image");
    expect(isVideoItem({ url: `https://cdn.example${path}?sig=1` })).toBe(kind === "video");
    expect(planDrop([path]).kind).toBe(kind === "other" ? "nothing" : "open");
    clipEditorStore.getState().open(path);
    expect(clipEditorStore.getState().isVideo).toBe(kind !== "picture");
    clipEditorStore.getState().close();
  });
});
