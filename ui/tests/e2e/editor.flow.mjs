import { test } from "node:test";
import assert from "node:assert/strict";
import { callsOf, emit, makeVideo, makeVideoFixture, openPage, settle, signedIn, waitForCall, sharedBrowser, toastShown } from "./harness.mjs";

const shared = sharedBrowser(() => {
  makeVideoFixture();
});

const review = "/home/ana/.local/share/app.zorvo.capture/captures/zorvo-1.webm";

// Where the contained picture sits on screen, from the element's box and the video's own size.
async function pictureRect(page) {
  return page.locator("video").evaluate((v) => {
    const r = v.getBoundingClientRect();
    const s = Math.min(r.width / v.videoWidth, r.height / v.videoHeight);
    const w = v.videoWidth * s;
    const h = v.videoHeight * s;
    return { x: r.x + (r.width - w) / 2, y: r.y + (r.height - h) / 2, width: w, height: h };
  });
}

// The same after a quarter turn: the element is turned about its centre (and scaled by whatever the
// transform adds), so the picture's sides swap and its centre stays the element's centre.
async function turnedPictureRect(page) {
  return page.locator("video").evaluate((v) => {
    const r = v.getBoundingClientRect();
    const drawn = r.width / v.offsetHeight;
    const s = Math.min(v.offsetWidth / v.videoWidth, v.offsetHeight / v.videoHeight) * drawn;
    const w = v.videoHeight * s;
    const h = v.videoWidth * s;
    return { x: r.x + (r.width - w) / 2, y: r.y + (r.height - h) / 2, width: w, height: h };
  });
}

const inside = (inner, outer, slack = 1) =>
  inner.x >= outer.x - slack &&
  inner.y >= outer.y - slack &&
  inner.x + inner.width <= outer.x + outer.width + slack &&
  inner.y + inner.height <= outer.y + outer.height + slack;

// Holds the media requests for a file until the flow lets them go, as a player that is slow to
// start or a busy disk would; then serves `body`. Resolves with `requested` (the first request has
// come) and `release`.
async function holdVideo(page, name, body) {
  let release;
  const released = new Promise((r) => (release = r));
  let requestedNow;
  const requested = new Promise((r) => (requestedNow = r));
  await page.route(
    (url) => url.pathname.startsWith("/asset/") && decodeURIComponent(url.pathname).endsWith(`/${name}`),
    async (route) => {
      requestedNow();
      await released;
      await route.fulfill({ status: 200, contentType: "video/webm", body });
    },
  );
  return { requested, release };
}

async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 3 });
  await page.mouse.move(to.x, to.y, { steps: 3 });
  await page.mouse.up();
}

test("a review is trimmed, cropped, annotated and exported for upload", async () => {
  const { page, errors } = await openPage(shared.browser, shared.server.url, "index.html", {
    answers: signedIn({ prepare_preview: { result: review }, export_clip: { defer: true }, discard_clip: { result: null } }),
  });
  await page.getByText("Upload to Zorvo").waitFor();
  await emit(page, "review-clip", { path: review });
  await page.getByRole("dialog", { name: "Edit clip" }).waitFor();
  assert.deepEqual(await waitForCall(page, "prepare_preview"), { path: review });
  await page.getByTestId("clip-length").getByText("Clip: 0:04").waitFor();

  // Trim to 1..3 s with the grips.
  const track = await page.getByTestId("track").boundingBox();
  const at = (t) => track.x + (track.width * t) / 4;
  const inGrip = await page.getByTestId("grip-in").boundingBox();
  await drag(page, { x: inGrip.x + 2, y: inGrip.y + 10 }, { x: at(1), y: inGrip.y + 10 });
  const outGrip = await page.getByTestId("grip-out").boundingBox();
  await drag(page, { x: outGrip.x + outGrip.width - 2, y: outGrip.y + 10 }, { x: at(3), y: outGrip.y + 10 });
  await page.getByText("Clip: 0:02").waitFor();

  // Crop the middle of the picture.
  await page.getByRole("button", { name: "Crop", exact: true }).click();
  const pic = await pictureRect(page);
  await drag(page, { x: pic.x + pic.width * 0.25, y: pic.y + pic.height * 0.25 }, { x: pic.x + pic.width * 0.75, y: pic.y + pic.height * 0.75 });
  await page.getByTestId("crop-box").waitFor();
  await page.getByRole("button", { name: "Cropping..." }).click();

  // A text and a rectangle.
  await page.getByRole("button", { name: "+ Add text" }).click();
  await page.getByLabel("Text", { exact: true }).fill("Nice shot");
  await page.getByTestId("text-overlay").getByText("Nice shot").waitFor();
  await page.getByRole("button", { name: "+ Add rectangle" }).click();
  await page.getByTestId("rect-overlay").waitFor();
  await page.getByRole("button", { name: "2x" }).click();
  await page.getByText("Clip: 0:01").waitFor();

  await page.getByRole("button", { name: "Export & upload" }).click();
  const args = await waitForCall(page, "export_clip");
  // A second press and Escape while exporting do nothing.
  await page.getByText("Processing...").waitFor();
  await page.keyboard.press("Escape");
  assert.equal((await callsOf(page, "export_clip")).length, 1);
  assert.equal(args.path, review);
  assert.equal(args.upload, true);
  const spec = args.spec;
  assert.ok(Math.abs(spec.start - 1) < 0.15, `start ${spec.start}`);
  assert.ok(Math.abs(spec.end - 3) < 0.15, `end ${spec.end}`);
  assert.ok(Math.abs(spec.crop.x - 80) < 4 && Math.abs(spec.crop.width - 160) < 4, JSON.stringify(spec.crop));
  assert.ok(Math.abs(spec.crop.y - 45) < 4 && Math.abs(spec.crop.height - 90) < 4, JSON.stringify(spec.crop));
  assert.equal(spec.text.length, 1);
  assert.equal(spec.text[0].text, "Nice shot");
  assert.ok(Math.abs(spec.text[0].x - (spec.crop.x + 0.1 * spec.crop.width)) < 1e-6);
  assert.equal(spec.rectangles.length, 1);
  assert.ok(Math.abs(spec.rectangles[0].width - 0.25 * spec.crop.width) < 1e-6);
  assert.equal(spec.speed, 2);
  assert.equal(spec.isImage, false);
  assert.deepEqual(await callsOf(page, "discard_clip"), []);

  await settle(page, "export_clip", { result: "/home/ana/.local/share/app.zorvo.capture/captures/zorvo-2.mp4" });
  await toastShown(page, "Exported, uploading...");
  assert.deepEqual(await waitForCall(page, "discard_clip"), { path: review });
  await page.getByRole("dialog", { name: "Edit clip" }).waitFor({ state: "detached" });
  assert.deepEqual(errors, []);
});

test("a playable copy being made is said so until it is ready; a file with sound alone is told so", async () => {
  const sound = "/home/ana/Videos/Zorvo/sound.mp4";
  const { page, errors } = await openPage(shared.browser, shared.server.url, "index.html", {
    answers: signedIn({ prepare_preview: [{ defer: true }, { error: "This file has sound but no picture" }] }),
  });
  await page.getByText("Upload to Zorvo").waitFor();
  await emit(page, "review-clip", { path: review });
  await page.getByRole("dialog", { name: "Edit clip" }).waitFor();
  await waitForCall(page, "prepare_preview");
  await emit(page, "preview-preparing", { path: review });
  const preparing = page.getByText("Preparing a playable copy...");
  await preparing.waitFor();
  await settle(page, "prepare_preview", { result: review });
  await page.getByText("Clip: 0:04").waitFor();
  assert.equal(await preparing.count(), 0);
  await page.getByRole("dialog").getByRole("button", { name: "Close" }).click();
  await page.getByRole("dialog", { name: "Edit clip" }).waitFor({ state: "detached" });

  await emit(page, "review-clip", { path: sound });
  await page.getByText("This file has sound but no picture").waitFor();
  assert.equal(await page.getByText("Corrupted clip").count(), 0);
  assert.deepEqual(errors, []);
});

test("closing asks only with edits, a picture's as a clip's; a failed export keeps the edits", async () => {
  const { page } = await openPage(shared.browser, shared.server.url, "index.html", {
    answers: signedIn({ prepare_preview: { error: "no preview" }, export_clip: { error: "ffmpeg: no space left" } }),
  });
  await page.getByText("Upload to Zorvo").waitFor();
  await emit(page, "review-clip", { path: review });
  const dialog = page.getByRole("dialog", { name: "Edit clip" });
  await dialog.waitFor();
  await page.getByText("Clip: 0:04").waitFor();
  await page.getByRole("dialog").getByRole("button", { name: "Close" }).click();
  await dialog.waitFor({ state: "detached" });

  await emit(page, "review-clip", { path: review });
  await page.getByText("Clip: 0:04").waitFor();
  await page.getByRole("button", { name: "+ Add text" }).click();
  await page.getByRole("button", { name: "Save edited" }).click();
  await toastShown(page, "ffmpeg: no space left");
  assert.equal(await page.getByTestId("text-overlay").count(), 1);
  await page.locator("body").press("Escape");
  await page.getByRole("heading", { name: "Discard changes?" }).waitFor();
  await page.getByRole("button", { name: "Cancel" }).click();
  assert.equal(await page.getByTestId("text-overlay").count(), 1);
  await page.getByRole("dialog").getByRole("button", { name: "Close" }).click();
  await page.getByRole("button", { name: "Discard" }).click();
  await dialog.waitFor({ state: "detached" });

  await emit(page, "review-clip", { path: "/home/ana/Videos/Zorvo/shot.PNG" });
  await page.getByRole("dialog", { name: "Edit image" }).waitFor();
  assert.equal(await page.getByText("Speed").count(), 0);
  // The picture's edits start once it has loaded, when its export is offered.
  await page.locator("button:enabled", { hasText: "Save edited" }).waitFor();
  await page.getByRole("button", { name: "+ Add rectangle" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Close" }).click();
  await page.getByRole("button", { name: "Discard" }).click();
  await page.getByRole("dialog", { name: "Edit image" }).waitFor({ state: "detached" });
});

test("a rotated landscape clip fits the stage, with the crop box and overlay handles on the picture", async () => {
  const { page, errors } = await openPage(shared.browser, shared.server.url, "index.html", {
    answers: signedIn({ prepare_preview: { result: review } }),
  });
  await page.getByText("Upload to Zorvo").waitFor();
  await emit(page, "review-clip", { path: review });
  await page.getByTestId("clip-length").getByText("Clip: 0:04").waitFor();
  const stage = await page.getByTestId("stage").boundingBox();
  const flat = await pictureRect(page);
  assert.ok(inside(flat, stage), JSON.stringify({ flat, stage }));

  await page.getByRole("button", { name: "Rotate" }).click();
  // Wait for the turn's transition to end.
  await page.waitForFunction(() => {
    const v = document.querySelector("video");
    return v.getAnimations().length === 0 && Math.abs(new DOMMatrix(getComputedStyle(v).transform).b) > 0.1;
  });
  const turned = await turnedPictureRect(page);
  assert.ok(inside(turned, stage), JSON.stringify({ turned, stage }));
  // Contained like the unturned picture: it touches two opposite sides of the stage.
  assert.ok(Math.abs(turned.height - stage.height) < 1 || Math.abs(turned.width - stage.width) < 1, JSON.stringify({ turned, stage }));

  // A crop of the middle quarter is drawn over the turned picture.
  await page.getByRole("button", { name: "Crop", exact: true }).click();
  await drag(
    page,
    { x: turned.x + turned.width * 0.25, y: turned.y + turned.height * 0.25 },
    { x: turned.x + turned.width * 0.75, y: turned.y + turned.height * 0.75 },
  );
  const crop = await page.getByTestId("crop-box").locator("div").first().boundingBox();
  const want = { x: turned.x + turned.width * 0.25, y: turned.y + turned.height * 0.25, width: turned.width / 2, height: turned.height / 2 };
  for (const k of ["x", "y", "width", "height"]) assert.ok(Math.abs(crop[k] - want[k]) < 2, JSON.stringify({ crop, want }));
  await page.getByRole("button", { name: "Cropping..." }).click();

  // A new rectangle is selected, and each of its handles can be reached.
  await page.getByRole("button", { name: "+ Add rectangle" }).click();
  const handles = page.getByTestId("rect-overlay").locator("[data-handle]");
  await handles.first().waitFor();
  for (const box of await handles.evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON()))) {
    assert.ok(inside(box, stage), JSON.stringify({ box, stage }));
  }
  assert.deepEqual(errors, []);
});

test("a clip slow to report its length is exported over its own range, never one of the clip before", async () => {
  const { page, errors } = await openPage(shared.browser, shared.server.url, "index.html", {
    answers: signedIn({ prepare_preview: { error: "no preview" }, export_clip: { defer: true }, discard_clip: { result: null } }),
  });
  const oneSecond = "/home/ana/Videos/Zorvo/one-second.webm";
  const fourSeconds = "/home/ana/Videos/Zorvo/four-seconds.webm";
  const first = await holdVideo(page, "one-second.webm", makeVideo(1));
  const second = await holdVideo(page, "four-seconds.webm", makeVideoFixture());
  await page.getByText("Upload to Zorvo").waitFor();
  const dialog = page.getByRole("dialog", { name: "Edit clip" });
  const time = page.getByTestId("time");
  const exportButtons = [page.getByRole("button", { name: "Save edited" }), page.getByRole("button", { name: "Export & upload" })];
  const offered = async () => Promise.all(exportButtons.map((b) => b.isEnabled()));

  // Until its video reports, the clip has no length and nothing to export.
  await emit(page, "review-clip", { path: oneSecond });
  await dialog.waitFor();
  await first.requested;
  assert.equal(await time.textContent(), "0:00 / 0:00");
  assert.deepEqual(await offered(), [false, false]);
  first.release();
  await time.getByText("0:00 / 0:01").waitFor();
  assert.deepEqual(await offered(), [true, true]);
  await exportButtons[0].click();
  const firstExport = await waitForCall(page, "export_clip");
  assert.equal(firstExport.path, oneSecond);
  assert.deepEqual([firstExport.spec.start, firstExport.spec.end], [0, 1]);
  await settle(page, "export_clip", { result: "/home/ana/Videos/Zorvo/zorvo-2.mp4" });
  await dialog.waitFor({ state: "detached" });

  // The next clip is slow too: the length and range of the one before do not stand in for its own.
  await emit(page, "review-clip", { path: fourSeconds });
  await dialog.waitFor();
  await second.requested;
  assert.equal(await time.textContent(), "0:00 / 0:00");
  assert.deepEqual(await offered(), [false, false]);
  second.release();
  await time.getByText("0:00 / 0:04").waitFor();

  // The out grip at the middle of the track keeps the first half of this clip.
  const track = await page.getByTestId("track").boundingBox();
  const outGrip = await page.getByTestId("grip-out").boundingBox();
  await drag(page, { x: outGrip.x + outGrip.width - 2, y: outGrip.y + 10 }, { x: track.x + track.width / 2, y: outGrip.y + 10 });
  await page.getByText("Clip: 0:02").waitFor();
  await exportButtons[0].click();
  const secondExport = await waitForCall(page, "export_clip", 2);
  assert.equal(secondExport.path, fourSeconds);
  assert.equal(secondExport.spec.start, 0);
  assert.ok(Math.abs(secondExport.spec.end - 2) < 0.15, `end ${secondExport.spec.end}`);
  assert.deepEqual(errors, []);
});

test("saving an edited picture says a picture was saved, also once a clip was opened meanwhile", async () => {
  const { page, errors } = await openPage(shared.browser, shared.server.url, "index.html", {
    answers: signedIn({ prepare_preview: { error: "no preview" }, export_clip: { defer: true }, discard_clip: { result: null } }),
  });
  const picture = "/home/ana/Videos/Zorvo/shot.PNG";
  await page.getByText("Upload to Zorvo").waitFor();
  await emit(page, "review-clip", { path: picture });
  await page.getByRole("dialog", { name: "Edit image" }).waitFor();
  await page.locator("button:enabled", { hasText: "Save edited" }).click();
  await page.getByText("Processing...").waitFor();
  await emit(page, "review-clip", { path: review });
  await page.getByRole("dialog", { name: "Edit clip" }).waitFor();

  await settle(page, "export_clip", { result: "/home/ana/Videos/Zorvo/shot-1.png" });
  await toastShown(page, "Saved edited picture");
  assert.deepEqual(await waitForCall(page, "discard_clip"), { path: picture });
  assert.deepEqual(errors, []);
});

test("an export that answers after another clip was opened leaves that clip open and editable", async () => {
  const { page, errors } = await openPage(shared.browser, shared.server.url, "index.html", {
    answers: signedIn({ prepare_preview: { error: "no preview" }, export_clip: { defer: true }, discard_clip: { result: null } }),
  });
  const next = "/home/ana/.local/share/app.zorvo.capture/captures/zorvo-2.webm";
  await page.getByText("Upload to Zorvo").waitFor();
  await emit(page, "review-clip", { path: review });
  const dialog = page.getByRole("dialog", { name: "Edit clip" });
  await page.getByText("0:00 / 0:04").waitFor();
  await page.getByRole("button", { name: "Save edited" }).click();
  await page.getByText("Processing...").waitFor();

  // Another capture comes for review while the first one is still exporting.
  await emit(page, "review-clip", { path: next });
  await waitForCall(page, "prepare_preview", 2);
  await page.getByText("Processing...").waitFor({ state: "detached" });
  await page.getByRole("button", { name: "+ Add text" }).click();

  await settle(page, "export_clip", { result: "/home/ana/Videos/Zorvo/zorvo-3.mp4" });
  await toastShown(page, "Saved edited clip");
  assert.deepEqual(await waitForCall(page, "discard_clip"), { path: review });
  assert.ok(await dialog.isVisible());
  assert.equal(await page.getByTestId("text-overlay").count(), 1);

  await page.getByRole("button", { name: "Export & upload" }).click();
  const args = await waitForCall(page, "export_clip", 2);
  assert.equal(args.path, next);
  assert.equal(args.upload, true);
  assert.equal(args.spec.text.length, 1);
  assert.deepEqual(errors, []);
});
