import { test } from "node:test";
import assert from "node:assert/strict";
import { callsOf, emit, openPage, settle, signedIn, waitForCall, sharedBrowser, toastShown } from "./harness.mjs";

const shared = sharedBrowser();

const files = (n) =>
  Array.from({ length: n }, (_, i) => ({
    path: `/home/ana/Videos/Zorvo/zorvo-${i}.${i % 2 ? "png" : "mp4"}`,
    name: `zorvo-${i}.${i % 2 ? "png" : "mp4"}`,
    isVideo: i % 2 === 0,
    size: 1024 * (i + 1),
    modified: 0,
  }));

async function openLocal(answers, opts = {}) {
  const opened = await openPage(shared.browser, shared.server.url, "index.html", { answers: signedIn(answers), ...opts });
  await opened.page.getByRole("button", { name: "Local files" }).click();
  await opened.page.getByRole("heading", { name: "Local files" }).waitFor();
  return opened;
}

test("61 files draw 60 cards, the rest near the end; thumbnails three at a time", async () => {
  const { page, errors } = await openLocal(
    { list_local_files: { result: files(61) }, local_thumbnail: { defer: true } },
    { viewport: { width: 1100, height: 720 } },
  );
  const cards = page.getByTestId("local-card");
  await cards.nth(59).waitFor();
  assert.equal(await cards.count(), 60);
  await waitForCall(page, "local_thumbnail", 3);
  assert.equal((await callsOf(page, "local_thumbnail")).length, 3);
  await settle(page, "local_thumbnail", { result: "/thumbs/zorvo-0.png" });
  await waitForCall(page, "local_thumbnail", 4);
  assert.deepEqual((await callsOf(page, "local_thumbnail")).map((a) => a.path), files(4).map((f) => f.path));
  await page.locator('img[alt="zorvo-0.mp4"]').waitFor();

  await page.getByTestId("local-scroller").evaluate((el) => el.scrollTo(0, el.scrollHeight));
  await cards.nth(60).waitFor();
  assert.equal(await page.getByTestId("more-marker").count(), 0);

  // A reload draws the first 60 again.
  await page.getByTestId("local-scroller").evaluate((el) => el.scrollTo(0, 0));
  await emit(page, "local-saved", { path: "/x" });
  await waitForCall(page, "list_local_files", 2);
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="local-card"]').length === 60);
  assert.deepEqual(errors, []);
});

test("open, delete without asking, upload from the card and the menu, upload with details", async () => {
  const list = files(2);
  const { page } = await openLocal({
    list_local_files: [{ result: list }, { result: list.slice(1) }],
    local_thumbnail: { error: "no thumbnail" },
    open_local_file: { error: "No application knows this file" },
    delete_local_file: { result: null },
    upload_local_file: { result: null },
    reveal_in_finder: { result: null },
    upload_file: { result: null },
    get_settings: { result: { privacy: "public", hotkeys: {} } },
  });
  const card = page.getByTestId("local-card").first();
  await card.waitFor();
  await card.dblclick();
  assert.deepEqual(await waitForCall(page, "open_local_file"), { path: list[0].path });
  await toastShown(page, "No application knows this file");

  await card.hover();
  await card.getByRole("button", { name: "Upload" }).click();
  assert.deepEqual(await waitForCall(page, "upload_local_file"), { path: list[0].path });
  await toastShown(page, "Uploading to Zorvo...");

  await card.click({ button: "right" });
  await page.getByRole("menuitem", { name: "Upload to Zorvo" }).click();
  await waitForCall(page, "upload_local_file", 2);
  await toastShown(page, "Uploading...");

  await card.click({ button: "right" });
  await page.getByRole("menuitem", { name: "Reveal in Finder" }).click();
  assert.deepEqual(await waitForCall(page, "reveal_in_finder"), { path: list[0].path });

  await card.click({ button: "right" });
  await page.getByRole("menuitem", { name: "Upload with details..." }).click();
  await page.getByRole("dialog").waitFor();
  assert.equal(await page.getByRole("radio", { name: "Public" }).getAttribute("aria-checked"), "true");
  await page.getByRole("dialog").getByRole("button", { name: "Upload", exact: true }).click();
  assert.deepEqual((await waitForCall(page, "upload_file")).paths, [list[0].path]);
  await page.getByRole("dialog").waitFor({ state: "detached" });

  await card.click({ button: "right" });
  await page.getByRole("menuitem", { name: "Delete" }).click();
  assert.deepEqual(await waitForCall(page, "delete_local_file"), { path: list[0].path });
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="local-card"]').length === 1);
  assert.equal(await page.getByRole("dialog").count(), 0);

  // Dragging a card hands the file to the shell's native drag.
  const other = page.getByTestId("local-card").first();
  await other.dispatchEvent("dragstart");
  assert.deepEqual(await page.evaluate(() => window.__zorvoNative.__dragged), [[list[1].path]]);
});

test("a card's menu near the right edge keeps its width and stays 8 px inside the window", async () => {
  const { page, errors } = await openLocal({ list_local_files: { result: files(2) }, local_thumbnail: { error: "no thumbnail" } }, { viewport: { width: 880, height: 560 } });
  const cards = page.getByTestId("local-card");
  await cards.nth(1).waitFor();
  const menuAt = async (x, y) => {
    await page.mouse.click(x, y, { button: "right" });
    await page.getByRole("menu").waitFor();
    // Layout boxes, not drawn ones: the opening animation scales the menu for a moment.
    const seen = await page.getByRole("menu").evaluate((menu) => {
      const item = (label) => [...menu.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent === label).offsetHeight;
      return { left: menu.offsetLeft, width: menu.offsetWidth, details: item("Upload with details..."), open: item("Open") };
    });
    await page.getByRole("heading", { name: "Local files" }).click();
    await page.getByRole("menu").waitFor({ state: "detached" });
    return seen;
  };
  const left = await cards.nth(0).boundingBox();
  const free = await menuAt(left.x + 20, left.y + 20);
  const right = await cards.nth(1).boundingBox();
  const edge = await menuAt(right.x + right.width - 4, right.y + 20);
  assert.equal(free.details, free.open, "one line where there is room");
  assert.equal(edge.details, edge.open, "one line near the edge");
  assert.equal(edge.width, free.width);
  assert.equal(edge.left + edge.width, 880 - 8);
  assert.deepEqual(errors, []);
});

test("an empty folder says so", async () => {
  const { page } = await openLocal({ list_local_files: { result: [] } });
  await page.getByText("No local clips yet. Record or screenshot with disk storage on.").waitFor();
});

test("a card without a thumbnail says there is no preview, and why, instead of waiting for one", async () => {
  const list = files(2);
  const { page, errors } = await openLocal({
    list_local_files: { result: list },
    local_thumbnail: [{ error: "Animated WebP is not supported" }, { result: "/thumbs/missing.png" }],
  });
  const cards = page.getByTestId("local-card");
  await cards.nth(1).waitFor();
  const first = cards.nth(0);
  await first.getByText("No preview").waitFor();
  await first.getByText("Animated WebP is not supported").waitFor();
  // A thumbnail that was made but cannot be shown is no preview either.
  await cards.nth(1).getByText("No preview").waitFor();
  assert.equal(await page.locator(".skeleton-shimmer").count(), 0);
  assert.deepEqual(errors, []);
});
