import { test } from "node:test";
import assert from "node:assert/strict";
import { callNames, callsOf, emit, eventsHandled, openPage, signedIn, signedOut, waitForCall, windowCalls, sharedBrowser, toastShown } from "./harness.mjs";

const shared = sharedBrowser();

test("record and stop with the HUD; the saved clip's path lands on the clipboard", async () => {
  const { page: main } = await openPage(shared.browser, shared.server.url, "index.html", {
    answers: signedIn({ start_recording: { result: null }, stop_recording: { result: null } }),
  });
  await main.getByRole("button", { name: /Record screen/ }).click();
  await waitForCall(main, "start_recording");
  await emit(main, "recording-state", { state: "recording" });
  await main.getByRole("button", { name: /Stop recording/ }).waitFor();
  await main.getByTestId("rec-badge").waitFor();
  assert.ok(await main.getByRole("button", { name: /Record area/ }).isDisabled());

  const { page: hud } = await openPage(shared.browser, shared.server.url, "hud.html", {
    label: "hud",
    viewport: { width: 220, height: 52 },
    answers: { stop_recording: { result: null }, save_clip: { error: "no buffered footage yet" } },
    query: "?mode=buffering",
    clock: true,
  });
  assert.equal(await hud.title(), "Recording");
  await hud.getByText("Buffering").waitFor();
  await emit(hud, "hud-mode", "recording");
  await hud.getByText("Recording").waitFor();
  assert.equal(await hud.getByTestId("timer").textContent(), "0:00");
  await hud.clock.runFor(2000);
  assert.equal(await hud.getByTestId("timer").textContent(), "0:02");
  await hud.getByRole("button", { name: "Stop" }).click();
  await waitForCall(hud, "stop_recording");

  // The native side finishes the recording and reports it to the main page.
  await emit(main, "recording-state", { state: "idle" });
  await emit(main, "local-saved", { path: "/home/ana/Videos/Zorvo/Zorvo 2026-01-01 10-00-00.mp4" });
  await toastShown(main, "Saved, path copied");
  assert.equal(await main.evaluate(() => navigator.clipboard.readText()), "/home/ana/Videos/Zorvo/Zorvo 2026-01-01 10-00-00.mp4");
  await main.getByRole("button", { name: /Record screen/ }).waitFor();
  await main.getByTestId("rec-badge").waitFor({ state: "detached" });

  // Buffering: Clip refuses, and the pill says why.
  await emit(hud, "hud-mode", "buffering");
  assert.equal(await hud.getByTestId("timer").textContent(), "0:00");
  await hud.getByRole("button", { name: "Clip" }).click();
  await hud.getByRole("alert").filter({ hasText: "no buffered footage yet" }).waitFor();
});

test("stopping from the home view shows processing until the result arrives", async () => {
  const { page } = await openPage(shared.browser, shared.server.url, "index.html", {
    answers: signedIn({ stop_recording: { result: null } }),
  });
  await page.getByText("Upload to Zorvo").waitFor();
  await emit(page, "recording-state", { state: "recording" });
  await page.getByRole("button", { name: /Stop recording/ }).click();
  await page.getByText("Processing recording...").waitFor();
  await emit(page, "capture-error", { id: "r1", message: "encoder failed" });
  await toastShown(page, "encoder failed");
  await page.getByText("Processing recording...").waitFor({ state: "hidden" });
});

test("at the smallest window the home view opens at its heading and scrolls to its last link", async () => {
  const { page, errors } = await openPage(shared.browser, shared.server.url, "index.html", {
    answers: signedIn(),
    viewport: { width: 880, height: 560 },
  });
  const heading = page.getByRole("heading", { name: "Upload to Zorvo" });
  await heading.waitFor();
  const view = page.getByTestId("home-scroller");
  // The entrance animation moves the heading a few pixels; wait until it rests inside the view.
  await page.waitForFunction(() => {
    const scroller = document.querySelector('[data-testid="home-scroller"]');
    const h = document.querySelector("h1").getBoundingClientRect();
    const s = scroller.getBoundingClientRect();
    return scroller.scrollTop === 0 && h.top >= s.top && h.bottom <= s.bottom;
  });
  // Whatever does not fit lies below and is reached by scrolling down.
  await view.evaluate((el) => el.scrollTo(0, el.scrollHeight));
  const link = await page.getByRole("button", { name: "Customize quality, hotkeys and storage →" }).boundingBox();
  const box = await view.boundingBox();
  assert.ok(link.y + link.height <= box.y + box.height, JSON.stringify({ link, box }));
  assert.deepEqual(errors, []);
});

test("a saved screenshot puts the picture itself on the clipboard", async () => {
  const { page } = await openPage(shared.browser, shared.server.url, "index.html", {
    answers: signedIn(),
    unreadable: ["/home/ana/Videos/Zorvo/missing.png"],
  });
  await page.getByText("Upload to Zorvo").waitFor();
  await emit(page, "local-saved", { path: "/home/ana/Videos/Zorvo/shot.png" });
  await toastShown(page, "Saved, copied to clipboard");
  assert.deepEqual(await page.evaluate(() => window.__zorvoNative.__copied), ["/home/ana/Videos/Zorvo/shot.png"]);
  await emit(page, "local-saved", { path: "/home/ana/Videos/Zorvo/missing.png" });
  await toastShown(page, "Saved to your Zorvo folder");
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "/home/ana/Videos/Zorvo/missing.png");
});

test("hotkeys act only while signed in; record toggles by state", async () => {
  const { page: out } = await openPage(shared.browser, shared.server.url, "index.html", { answers: signedOut() });
  await out.getByText("Connect your account").waitFor();
  await emit(out, "hotkey-fired", "screenshot");
  await eventsHandled(out);
  assert.deepEqual(await callNames(out).then((n) => n.filter((c) => c === "take_screenshot")), []);

  const { page } = await openPage(shared.browser, shared.server.url, "index.html", {
    answers: signedIn({
      take_screenshot: { result: "/p.png" },
      open_region_overlay: { result: null },
      start_recording: { result: null },
      stop_recording: { result: null },
      save_clip: { error: "replay buffer is off" },
    }),
  });
  await page.getByText("Upload to Zorvo").waitFor();
  await emit(page, "hotkey-fired", "screenshot");
  assert.deepEqual(await waitForCall(page, "take_screenshot"), { mode: "fullscreen" });
  await emit(page, "hotkey-fired", "record_area");
  assert.deepEqual(await waitForCall(page, "open_region_overlay"), { mode: "record" });
  await emit(page, "hotkey-fired", "record");
  await waitForCall(page, "start_recording");
  await emit(page, "recording-state", { state: "recording" });
  await page.getByRole("button", { name: /Stop recording/ }).waitFor();
  await emit(page, "hotkey-fired", "record");
  await waitForCall(page, "stop_recording");
  assert.equal(await page.getByText("Processing recording...").count(), 0);
  // While the stopped recording is finished nothing records: the title says so, and the key
  // starts the next recording.
  await emit(page, "recording-state", { state: "finishing" });
  await page.getByTestId("finishing-badge").waitFor();
  await page.getByTestId("rec-badge").waitFor({ state: "detached" });
  await emit(page, "hotkey-fired", "record");
  await waitForCall(page, "start_recording", 2);
  await emit(page, "hotkey-fired", "save_clip");
  await toastShown(page, "replay buffer is off");
  assert.equal((await callsOf(page, "start_recording")).length, 2);
  assert.equal((await callsOf(page, "stop_recording")).length, 1);
});

test("the capture toast shows a save and hides its window 4.2 s later", async () => {
  const { page } = await openPage(shared.browser, shared.server.url, "preview.html", {
    label: "capture-preview",
    viewport: { width: 300, height: 96 },
    clock: true,
  });
  assert.equal(await page.title(), "Capture");
  assert.equal(await page.locator("button").count(), 0);
  await emit(page, "capture-preview", { path: "/home/ana/Videos/Zorvo/shot.png", status: "saved", url: null });
  await page.getByText("Saved").waitFor();
  assert.equal(await page.getByTestId("link").textContent(), "Zorvo");
  await page.clock.runFor(4100);
  assert.deepEqual(await windowCalls(page), []);
  await page.clock.runFor(150);
  assert.deepEqual(await windowCalls(page), ["hide"]);
});

test("a sign-out takes an uploading capture toast off and leaves a saved one its time", async () => {
  const { page } = await openPage(shared.browser, shared.server.url, "preview.html", {
    label: "capture-preview",
    viewport: { width: 300, height: 96 },
    clock: true,
  });
  const uploading = page.getByText("Uploading...");
  await emit(page, "capture-preview", { path: "/home/ana/Videos/Zorvo/clip.mp4", status: "uploading", url: null });
  await uploading.waitFor();
  await emit(page, "signed-out", null);
  await page.clock.runFor(250);
  await uploading.waitFor({ state: "detached" });
  assert.deepEqual(await windowCalls(page), ["hide"]);

  // Signed in again while the job runs: the native side shows the window and sends the status again.
  await emit(page, "capture-preview", { path: "/home/ana/Videos/Zorvo/clip.mp4", status: "uploading", url: null });
  await uploading.waitFor();
  await emit(page, "capture-preview", { path: "/home/ana/Videos/Zorvo/clip.mp4", status: "uploaded", url: "https://tavix.example/p/1" });
  await page.getByText("Link copied").waitFor();

  await emit(page, "capture-preview", { path: "/home/ana/Videos/Zorvo/shot.png", status: "saved", url: null });
  await page.getByText("Saved").waitFor();
  await emit(page, "signed-out", null);
  await page.clock.runFor(250);
  assert.ok(await page.getByText("Saved").isVisible());
  assert.deepEqual(await windowCalls(page), ["hide"]);
  await page.clock.runFor(4000);
  assert.deepEqual(await windowCalls(page), ["hide", "hide"]);
});
