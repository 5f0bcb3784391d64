// Takes a picture of each page at 1x and 2x into tests/e2e/out/ for a look by eye
// (`npm run screenshots` after `npm run build`). Not part of `npm test`.
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { emit, launch, makeVideoFixture, openPage, signedIn, signedOut, startServer } from "./harness.mjs";

const out = join(dirname(fileURLToPath(import.meta.url)), "out");
mkdirSync(out, { recursive: true });
makeVideoFixture();
const server = await startServer();
const browser = await launch();

const shots = [
  ["main-signin", "index.html", { answers: signedOut() }, async (p) => p.getByText("Connect your account").waitFor()],
  [
    "main-home",
    "index.html",
    { answers: signedIn() },
    async (p) => {
      await p.getByText("Upload to Zorvo").waitFor();
      await emit(p, "recording-state", { state: "recording" });
      await p.waitForTimeout(400);
    },
  ],
  [
    "main-upload",
    "index.html",
    { answers: signedIn() },
    async (p) => {
      await p.getByText("Upload to Zorvo").waitFor();
      await emit(p, "file-drop", { paths: ["/v/a.png", "/v/b.mp4", "/v/c.webm"] });
      await p.getByRole("dialog").waitFor();
      await p.waitForTimeout(400);
    },
  ],
  [
    "region",
    "region.html",
    {
      label: "region-overlay",
      viewport: { width: 1280, height: 720 },
      answers: { region_freeze: { result: "/v/freeze.png" }, region_monitors: { result: [{ x: 0, y: 0, width: 1280, height: 720 }] } },
    },
    async (p) => {
      await p.evaluate(() => window.dispatchEvent(new Event("focus")));
      await p.mouse.move(300, 200);
      await p.mouse.down();
      await p.mouse.move(800, 500);
    },
  ],
  [
    "main-gallery",
    "index.html",
    {
      answers: signedIn({
        list_gallery: {
          result: [
            { code: "abc", url: "/asset/a.png", sizeFormatted: "1.2 MB", isAlbum: true },
            { code: "def", url: "/asset/b.png", sizeFormatted: "640 KB" },
            { code: null, url: "/asset/c.png", sizeFormatted: "88 KB" },
          ],
        },
      }),
    },
    async (p) => {
      await p.getByRole("button", { name: "Gallery" }).click();
      await p.getByTestId("gallery-card").nth(2).hover();
      await p.waitForTimeout(500);
    },
  ],
  [
    "main-local",
    "index.html",
    {
      answers: signedIn({
        list_local_files: { result: Array.from({ length: 7 }, (_, i) => ({ path: `/v/zorvo-${i}.mp4`, name: `zorvo-${i}.mp4`, isVideo: i % 2 === 0, size: 1536 * 1024 * (i + 1) })) },
        local_thumbnail: { result: "/thumbs/t.png" },
      }),
    },
    async (p) => {
      await p.getByRole("button", { name: "Local files" }).click();
      await p.getByTestId("local-card").nth(1).hover();
      await p.waitForTimeout(600);
    },
  ],
  [
    "main-settings",
    "index.html",
    { answers: signedIn({ get_usage_history: { result: { history: [], stats: {} } }, updater_check: { result: { version: "0.2.25", currentVersion: "0.2.24", handle: "h" } } }) },
    async (p) => {
      await p.getByText("Customize quality, hotkeys and storage →").click();
      await p.getByRole("heading", { name: "Settings" }).waitFor();
      await p.waitForTimeout(500);
    },
  ],
  [
    "main-account",
    "index.html",
    {
      answers: signedIn({
        get_auth_status: { result: { authenticated: true, username: "ana", account: { username: "ana", nickname: "Ana", verified: true, plus: true, theme: "teal", used: 3 * 1024 ** 3, quota: 5 * 1024 ** 3, resetsInSeconds: 190000 } } },
        get_usage_history: {
          result: {
            history: Array.from({ length: 60 }, (_, i) => ({ day: new Date(Date.now() - i * 5 * 86400000).toISOString().slice(0, 10), bytes: (i % 7) * 1000 + 10, count: 1 + (i % 3) })),
            stats: { totalUploads: 120, totalBytes: 7.5 * 1024 ** 3, biggestDay: { day: "x", bytes: 6010, count: 3 } },
          },
        },
      }),
    },
    async (p) => {
      await p.getByTestId("account-button").click();
      await p.getByTestId("heatmap").waitFor();
      await p.waitForTimeout(500);
    },
  ],
  [
    "main-editor",
    "index.html",
    { answers: signedIn({ prepare_preview: { result: "/v/clip.webm" } }) },
    async (p) => {
      await p.getByText("Upload to Zorvo").waitFor();
      await emit(p, "review-clip", { path: "/v/clip.webm" });
      await p.getByText("Clip: 0:04").waitFor();
      await p.getByRole("button", { name: "+ Add text" }).click();
      await p.getByRole("button", { name: "+ Add rectangle" }).click();
      await p.waitForTimeout(600);
    },
  ],
  ["hud-recording", "hud.html", { label: "hud", viewport: { width: 220, height: 52 } }, async (p) => p.waitForTimeout(300)],
  ["hud-buffering", "hud.html", { label: "hud", viewport: { width: 220, height: 52 }, query: "?mode=buffering" }, async (p) => p.waitForTimeout(300)],
  [
    "preview",
    "preview.html",
    { label: "capture-preview", viewport: { width: 300, height: 96 } },
    async (p) => {
      await emit(p, "capture-preview", { path: "/v/shot.png", status: "uploaded", url: "https://example.test/p/abc" });
      await p.waitForTimeout(500);
    },
  ],
];

for (const scale of [1, 2]) {
  for (const [name, file, opts, prepare] of shots) {
    const { page, context } = await openPage(browser, server.url, file, { ...opts, scale });
    await prepare(page);
    await page.screenshot({ path: join(out, `${name}@${scale}x.png`) });
    await context.close();
  }
}
await browser.close();
await server.close();
console.log(`screenshots in ${out}`);
