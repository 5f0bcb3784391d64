import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, signedIn, sharedBrowser } from "./harness.mjs";

const shared = sharedBrowser();

// The heading each view shows, by the rail button that leads to it.
const headings = { Upload: "Upload to Zorvo", Gallery: "Your gallery" };

test("a view picked in the rail while the previous switch is still fading is the one shown", async () => {
  const { page, errors } = await openPage(shared.browser, shared.server.url, "index.html", {
    answers: signedIn({ list_gallery: { result: [] } }),
  });
  await page.getByText(headings.Upload).waitFor();
  // Gallery, then Upload a given number of frames later: across the offsets the second click
  // lands before, during and after the moment the first switch's fade ends.
  for (let frames = 0; frames <= 24; frames++) {
    await page.evaluate(async (frames) => {
      const rail = (name) => [...document.querySelectorAll("nav button")].find((b) => b.textContent.trim() === name);
      rail("Gallery").click();
      for (let i = 0; i < frames; i++) await new Promise((r) => requestAnimationFrame(r));
      rail("Upload").click();
    }, frames);
    await page
      .waitForFunction(
        ([home, gallery]) => {
          const text = document.querySelector("main")?.textContent ?? "";
          return text.includes(home) && !text.includes(gallery);
        },
        [headings.Upload, headings.Gallery],
        { timeout: 10_000 },
      )
      .catch(() => {});
    const shown = await page.evaluate(() => document.querySelector("main")?.textContent ?? "");
    const marked = await page.evaluate(() => document.querySelector('nav button[aria-current="page"]')?.textContent.trim());
    assert.equal(marked, "Upload", `rail after ${frames} frames`);
    assert.ok(shown.includes(headings.Upload) && !shown.includes(headings.Gallery), `the rail marks Upload but the page shows "${shown}" (second click ${frames} frames after the first)`);
  }
  assert.deepEqual(errors, []);
});
