import { test } from "node:test";
import assert from "node:assert/strict";
import { callsOf, emit, openPage, settle, signedIn, waitForCall, sharedBrowser, toastShown } from "./harness.mjs";

const shared = sharedBrowser(() => {
  makePosts();
});

let posts;
const makePosts = () => {
  posts = [
    { code: "abc", url: `${shared.server.url}/asset/one.png`, sizeFormatted: "1.2 MB", isAlbum: true },
    { code: null, url: `${shared.server.url}/asset/dir/two.png?sig=9`, sizeFormatted: "300 KB" },
  ];
};

async function openGallery(answers) {
  const opened = await openPage(shared.browser, shared.server.url, "index.html", { answers: signedIn(answers) });
  await opened.page.getByRole("button", { name: "Gallery" }).click();
  return opened;
}

test("the gallery lists posts, copies links, edits a post and deletes uploads", async () => {
  const { page, errors } = await openGallery({
    list_gallery: { result: posts },
    get_post: { result: { title: "Old", description: null } },
    edit_upload: { result: null },
    delete_post: { result: null },
    delete_upload: { result: null },
  });
  await page.getByRole("heading", { name: "Your gallery" }).waitFor();
  const cards = page.getByTestId("gallery-card");
  await cards.nth(1).waitFor();
  assert.deepEqual(await callsOf(page, "list_gallery"), [{ force: false }]);
  await page.getByText("Album", { exact: true }).waitFor();

  // Copy on a card with a code gives the post link; without one, the file's own address.
  await cards.nth(0).hover();
  await cards.nth(0).getByRole("button", { name: "Copy" }).click();
  await toastShown(page, "Link copied");
  assert.match(await page.evaluate(() => navigator.clipboard.readText()), /\/p\/abc$/);
  await cards.nth(1).click();
  assert.deepEqual(await page.evaluate(() => window.__zorvoNative.__opened), [posts[1].url]);

  // The menu of an item without a code has no "Edit post".
  await cards.nth(1).click({ button: "right" });
  await page.getByRole("menuitem", { name: "Copy link" }).waitFor();
  assert.equal(await page.getByRole("menuitem", { name: "Edit post" }).count(), 0);
  await page.keyboard.press("Escape");
  await page.mouse.click(5, 300);

  // Edit: the stored values arrive, privacy falls back to unlisted, blank text is trimmed away.
  await cards.nth(0).click({ button: "right" });
  await page.getByRole("menuitem", { name: "Edit post" }).click();
  const title = page.getByPlaceholder("Optional title");
  await title.waitFor();
  assert.equal(await title.inputValue(), "Old");
  assert.equal(await page.getByRole("radio", { name: "Unlisted" }).getAttribute("aria-checked"), "true");
  await title.fill("   ");
  await page.getByPlaceholder("Optional description").fill("  line  ");
  await page.getByRole("radio", { name: "Public" }).click();
  await page.getByRole("button", { name: "Save" }).click();
  assert.deepEqual(await waitForCall(page, "edit_upload"), { code: "abc", title: "", description: "line", privacy: "public" });
  await toastShown(page, "Post updated");
  await waitForCall(page, "list_gallery", 2);
  assert.deepEqual((await callsOf(page, "list_gallery"))[1], { force: true });

  // Delete the album, then the upload without a code by its file name.
  await cards.nth(0).click({ button: "right" });
  await page.getByRole("menuitem", { name: "Delete" }).click();
  await page.getByRole("heading", { name: "Delete album?" }).waitFor();
  await page.getByRole("dialog").getByRole("button", { name: "Delete" }).click();
  assert.deepEqual(await waitForCall(page, "delete_post"), { code: "abc" });
  await toastShown(page, "Deleted");
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="gallery-card"]').length === 1);
  await cards.nth(0).click({ button: "right" });
  await page.getByRole("menuitem", { name: "Delete" }).click();
  await page.getByRole("heading", { name: "Delete upload?" }).waitFor();
  await page.getByRole("dialog").getByRole("button", { name: "Delete" }).click();
  assert.deepEqual(await waitForCall(page, "delete_upload"), { filename: "two.png" });
  await page.getByText("No uploads yet. Save a clip or take a screenshot.").waitFor();
  assert.deepEqual(errors, []);
});

test("sign-in errors, other errors, an upload finishing, and a failed delete", async () => {
  const { page } = await openGallery({ list_gallery: [{ error: "no API key set" }, { error: "session expired" }, { result: posts }] });
  await page.getByText("Log in to see your gallery.").waitFor();
  await page.getByRole("button", { name: "Refresh" }).click();
  await page.getByText("session expired").waitFor();
  await emit(page, "upload-complete", { id: "j", url: "https://x.test/p/new" });
  await page.getByTestId("gallery-card").nth(1).waitFor();

  await page.evaluate(() => window.__zorvoNative.__answer("delete_post", { defer: true }));
  await page.getByTestId("gallery-card").nth(0).click({ button: "right" });
  await page.getByRole("menuitem", { name: "Delete" }).click();
  const confirm = page.getByRole("dialog").getByRole("button", { name: "Delete" });
  await confirm.click();
  await waitForCall(page, "delete_post");
  // While the deletion runs the dialog cannot be dismissed.
  await page.keyboard.press("Escape");
  await page.getByRole("heading", { name: "Delete album?" }).waitFor();
  await settle(page, "delete_post", { error: "server down" });
  await toastShown(page, "server down");
  await page.getByRole("heading", { name: "Delete album?" }).waitFor();
  assert.equal(await page.getByTestId("gallery-card").count(), 2);
});

test("an edit dialog closed while reading shows only the next post's values", async () => {
  const { page } = await openGallery({
    list_gallery: { result: [posts[0], { code: "def", url: `${shared.server.url}/asset/three.png` }] },
    get_post: { defer: true },
  });
  const cards = page.getByTestId("gallery-card");
  await cards.nth(1).waitFor();
  await cards.nth(0).click({ button: "right" });
  await page.getByRole("menuitem", { name: "Edit post" }).click();
  await page.getByTestId("post-skeleton").waitFor();
  assert.equal(await page.getByRole("button", { name: "Save" }).isDisabled(), true);
  await page.getByRole("button", { name: "Cancel" }).click();
  await page.getByRole("dialog").waitFor({ state: "detached" });
  await cards.nth(1).click({ button: "right" });
  await page.getByRole("menuitem", { name: "Edit post" }).click();
  await settle(page, "get_post", { result: { title: "First", privacy: "private" } });
  await settle(page, "get_post", { result: { title: "Second", privacy: "public" } });
  const title = page.getByPlaceholder("Optional title");
  await title.waitFor();
  assert.equal(await title.inputValue(), "Second");
  await title.fill("x".repeat(40));
  assert.equal((await title.inputValue()).length, 30);
  await page.getByText("30/30").waitFor();
});
