import { test } from "node:test";
import assert from "node:assert/strict";
import { emit, holdToasts, openPage, sharedBrowser, signedIn, signedOut } from "./harness.mjs";

const shared = sharedBrowser();

// The page a proxy answers with a 503: 2,613 bytes, the whole of which becomes the error text.
function serviceUnavailablePage() {
  const head =
    '<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n<title>503 Service Unavailable</title>\n' +
    "<style>body{font-family:sans-serif;margin:4em auto;max-width:42em;color:#333}h1{font-size:1.6em}</style>\n</head>\n<body>\n" +
    "<h1>Service Unavailable</h1>\n<p>The server is temporarily unable to service your request due to maintenance downtime or capacity problems. Please try again later.</p>\n";
  const tail = "<hr>\n<address>edge-proxy at api.tavix.example Port 443</address>\n</body>\n</html>\n";
  let middle = "";
  for (let i = 1; head.length + middle.length + tail.length < 2613 - 60; i++) {
    middle += `<!-- upstream ${i}: connect() failed (111: Connection refused) -->\n`;
  }
  const text = head + middle + tail;
  return text + "x".repeat(2613 - Buffer.byteLength(text));
}
const BODY = serviceUnavailablePage();

// How long a toast's slide-in and styles may take to settle on a busy machine.
const SETTLE_DEADLINE_MS = 20_000;
// The capture toast's slide-in on the page's clock, well within the 4 s it stays.
const SLIDE_IN_MS = 1000;

/** The element showing `text`, which must hold the whole text, also as its tooltip. */
async function shownText(page, text) {
  const element = page.getByText(text, { exact: true });
  await element.waitFor();
  assert.ok((await element.textContent()) === text, "the element holds the whole text");
  return element;
}

async function assertTooltip(element, text) {
  assert.ok((await element.getAttribute("title")) === text, "the tooltip holds the whole text");
}

/**
 * The element lies inside the window and, when `lines` is given, is that many lines high at most.
 * A toast slides in and its styles settle over a few frames, so the flow waits for the measure to
 * hold until a deadline, and then reports the last one.
 */
async function assertInside(page, element, lines) {
  const { width, height } = page.viewportSize();
  const measure = (e) => ({ box: e.getBoundingClientRect().toJSON(), lineHeight: parseFloat(getComputedStyle(e).lineHeight) });
  const fits = ([e, w, h, n]) => {
    const box = e.getBoundingClientRect();
    const lineHeight = parseFloat(getComputedStyle(e).lineHeight);
    return box.width > 0 && box.height > 0 && box.x >= 0 && box.y >= 0 && box.right <= w && box.bottom <= h && (n === null || box.height <= n * lineHeight + 1);
  };
  const handle = await element.elementHandle();
  const held = await page
    .waitForFunction(fits, [handle, width, height, lines ?? null], { timeout: SETTLE_DEADLINE_MS })
    .then(() => true, () => false);
  assert.ok(held, `in the ${width}x${height} window: ${JSON.stringify(await element.evaluate(measure))}`);
}

const places = [
  {
    name: "an upload's failure toast",
    answers: signedIn(),
    show: (page) => emit(page, "upload-failed", { id: "job-1", message: BODY }),
  },
  {
    name: "a sign-in the service refused",
    answers: signedOut({ save_key: { error: BODY } }),
    show: async (page) => {
      await page.getByPlaceholder("Your 32-character Tavix key").fill("0123456789abcdef0123456789abcdef");
      await page.getByRole("button", { name: "Log in" }).click();
    },
  },
  {
    name: "the gallery's failed listing",
    answers: signedIn({ list_gallery: { error: BODY } }),
    show: (page) => page.getByRole("button", { name: "Gallery" }).click(),
  },
];

for (const place of places) {
  test(`a 2,613-byte service text stays inside the smallest main window: ${place.name}`, async () => {
    const { page, errors } = await openPage(shared.browser, shared.server.url, "index.html", {
      viewport: { width: 880, height: 560 },
      answers: place.answers,
    });
    await holdToasts(page);
    await place.show(page);
    const element = await shownText(page, BODY);
    await assertInside(page, element, 4);
    await assertTooltip(element, BODY);

    // The whole text can be selected and copied.
    await element.evaluate((e) => {
      const range = document.createRange();
      range.selectNodeContents(e);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
    });
    await page.keyboard.press("Control+C");
    assert.ok((await page.evaluate(() => navigator.clipboard.readText())) === BODY, "the copy holds the whole text");
    assert.deepEqual(errors, []);
  });
}

test("the capture toast keeps a long link inside its window and shows all of it on hover", async () => {
  const url = "https://tavix.example/p/" + "a1b2c3".repeat(430);
  const { page } = await openPage(shared.browser, shared.server.url, "preview.html", {
    label: "capture-preview",
    viewport: { width: 300, height: 96 },
    clock: true, // the toast's dismissal waits while the flow measures it, however slow that is
  });
  await emit(page, "capture-preview", { path: "/home/ana/Videos/Zorvo/shot.png", status: "uploaded", url });
  await page.clock.runFor(SLIDE_IN_MS);
  const link = page.getByTestId("link");
  assert.ok((await link.textContent()) === url);
  await assertInside(page, link, 1);
  await assertTooltip(link, url);
  await assertInside(page, page.getByRole("button"));
});
