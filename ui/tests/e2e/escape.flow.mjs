import { test } from "node:test";
import assert from "node:assert/strict";
import { emit, openPage, signedIn, sharedBrowser } from "./harness.mjs";

const shared = sharedBrowser();

const picture = "/home/ana/Videos/Zorvo/shot.png";

// The picture editor, open on a loaded picture (its edits start once the picture has loaded).
async function openPictureEditor() {
  const opened = await openPage(shared.browser, shared.server.url, "index.html", {
    answers: signedIn({ prepare_preview: { result: picture } }),
  });
  const { page } = opened;
  await page.getByText("Upload to Zorvo").waitFor();
  await emit(page, "review-clip", { path: picture });
  const editor = page.getByRole("dialog", { name: "Edit image" });
  await editor.waitFor();
  await pictureLoaded(page);
  return { ...opened, editor };
}

// The editor offers its export once the picture has loaded.
const pictureLoaded = (page) => page.locator("button:enabled", { hasText: "Save edited" }).waitFor();

test("Escape in the picture editor closes the open picker first, then asks before dropping the edits", async () => {
  const { page, editor, errors } = await openPictureEditor();
  await page.getByRole("button", { name: "+ Add text" }).click();
  await page.getByTestId("text-overlay").waitFor();
  const swatch = page.getByRole("button", { name: "#ef4444" });
  for (const picker of ["Text color", "Font"]) {
    await editor.getByRole("button", { name: picker }).click();
    const popover = picker === "Font" ? page.getByRole("listbox") : swatch;
    await popover.waitFor();
    await page.keyboard.press("Escape");
    await popover.waitFor({ state: "detached" });
    assert.equal(await editor.isVisible(), true, `Escape from the ${picker} picker closed the editor`);
    assert.equal(await page.getByRole("heading", { name: "Discard changes?" }).count(), 0);
    assert.equal(await page.getByTestId("text-overlay").count(), 1);
  }

  // With the pickers closed, Escape is a close request, and the text layer makes it ask.
  await page.keyboard.press("Escape");
  await page.getByRole("heading", { name: "Discard changes?" }).waitFor();
  await page.getByRole("button", { name: "Cancel" }).click();
  await page.getByRole("heading", { name: "Discard changes?" }).waitFor({ state: "detached" });
  assert.equal(await page.getByTestId("text-overlay").count(), 1);
  assert.deepEqual(errors, []);
});

test("a picture's edits make every way of closing its editor ask first", async () => {
  const { page, editor } = await openPictureEditor();
  await page.getByRole("button", { name: "Rotate" }).click();
  await page.getByRole("button", { name: "+ Add text" }).click();
  const closings = [
    ["Escape", () => page.keyboard.press("Escape")],
    ["a click on the backdrop", () => page.mouse.click(4, 360)],
    ["the close button", () => editor.getByRole("button", { name: "Close" }).click()],
  ];
  for (const [name, close] of closings) {
    await close();
    await page.getByRole("heading", { name: "Discard changes?" }).waitFor();
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.getByRole("heading", { name: "Discard changes?" }).waitFor({ state: "detached" });
    assert.equal(await editor.isVisible(), true, `${name} closed the editor`);
    assert.equal(await page.getByTestId("text-overlay").count(), 1);
  }
  await page.keyboard.press("Escape");
  await page.getByRole("button", { name: "Discard" }).click();
  await editor.waitFor({ state: "detached" });

  // A picture opened and closed without edits closes at once.
  await emit(page, "review-clip", { path: picture });
  await editor.waitFor();
  await pictureLoaded(page);
  await editor.getByRole("button", { name: "Close" }).click();
  await editor.waitFor({ state: "detached" });
});
