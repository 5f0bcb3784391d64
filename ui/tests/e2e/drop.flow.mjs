import { test } from "node:test";
import assert from "node:assert/strict";
import { callsOf, emit, eventsHandled, openPage, signedIn, signedOut, waitForCall, sharedBrowser, toastShown } from "./harness.mjs";

const shared = sharedBrowser();

const valid = Array.from({ length: 10 }, (_, i) => `/home/ana/Videos/clip ${i}.${i % 2 ? "MP4" : "png"}`);

test("a drop of twelve files with nine uploadable opens the dialog and uploads them", async () => {
  const { page, errors } = await openPage(shared.browser, shared.server.url, "index.html", {
    answers: signedIn({ upload_file: { result: null } }),
  });
  await page.getByText("Upload to Zorvo").waitFor();
  await emit(page, "file-drag-over", { x: 10, y: 10 });
  await page.getByText("Drop to upload").waitFor();
  await page.getByText("Up to 9 files upload as one album").waitFor();
  const nine = valid.slice(0, 9);
  await emit(page, "file-drop", { paths: [...nine.slice(0, 5), "/home/ana/notes.txt", "/home/ana/folder", ...nine.slice(5), "/x/a.pdf"], x: 10, y: 10 });
  await page.getByRole("heading", { name: "Upload 9 files" }).waitFor();
  await page.getByTestId("drop-overlay").waitFor({ state: "detached" });
  await page.getByPlaceholder("Optional title").fill("  Weekend  ");
  await page.getByPlaceholder("Optional description").fill("best bits");
  await page.getByRole("radio", { name: "Public" }).click();
  await page.getByRole("radio", { name: "Individual" }).click();
  await page.getByText("Each file uploads as a separate post.").waitFor();
  await page.getByRole("dialog").getByRole("button", { name: "Upload", exact: true }).click();
  const args = await waitForCall(page, "upload_file");
  assert.deepEqual(args, { paths: nine, privacy: "public", title: "Weekend", description: "best bits", postType: "individual" });
  await toastShown(page, "Uploading to Zorvo...");
  await page.getByRole("dialog").waitFor({ state: "detached" });

  // The job's progress and outcome.
  await emit(page, "upload-progress", { id: "job-7", path: nine[0], percent: 0 });
  await page.getByText("Uploading...", { exact: true }).waitFor();
  await emit(page, "upload-complete", { id: "job-7", url: "https://example.test/p/abc" });
  await toastShown(page, "Uploaded, link copied");
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "https://example.test/p/abc");
  assert.deepEqual(errors, []);
});

test("ten uploadable files, or none, say why; one file uploads on Enter", async () => {
  const { page } = await openPage(shared.browser, shared.server.url, "index.html", {
    answers: signedIn({ upload_file: { result: null } }),
  });
  await page.getByText("Upload to Zorvo").waitFor();
  await emit(page, "file-drop", { paths: valid, x: 0, y: 0 });
  await toastShown(page, "Albums support up to 9 files.");
  await emit(page, "file-drop", { paths: ["/home/ana/a.txt", "/home/ana/b"], x: 0, y: 0 });
  await page.getByText("These files can't be uploaded.", { exact: false }).waitFor();
  assert.equal(await page.getByRole("dialog").count(), 0);

  await emit(page, "file-drop", { paths: ["/home/ana/Videos/CLIP.MP4"], x: 0, y: 0 });
  await page.getByRole("heading", { name: "Upload to Zorvo" }).nth(0).waitFor();
  const dialog = page.getByRole("dialog");
  assert.equal(await dialog.getByText("Upload as").count(), 0);
  await dialog.getByPlaceholder("Optional title").fill("clip");
  // A second drop replaces the files and keeps what was typed.
  await emit(page, "file-drop", { paths: ["/home/ana/Videos/other.webm"], x: 0, y: 0 });
  assert.equal(await dialog.getByPlaceholder("Optional title").inputValue(), "clip");
  await dialog.getByPlaceholder("Optional title").press("Enter");
  const args = await waitForCall(page, "upload_file");
  assert.deepEqual(args, { paths: ["/home/ana/Videos/other.webm"], privacy: "unlisted", title: "clip", description: null, postType: null });
});

test("signed out, dragging shows nothing and a drop does nothing", async () => {
  const { page } = await openPage(shared.browser, shared.server.url, "index.html", { answers: signedOut() });
  await page.getByText("Connect your account").waitFor();
  await emit(page, "file-drag-over", { x: 1, y: 1 });
  await emit(page, "file-drop", { paths: ["/home/ana/a.png"], x: 1, y: 1 });
  await eventsHandled(page);
  assert.equal(await page.getByTestId("drop-overlay").count(), 0);
  assert.equal(await page.getByRole("dialog").count(), 0);
  assert.deepEqual(await callsOf(page, "upload_file"), []);
});
