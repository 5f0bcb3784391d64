// Takes a picture of each page at 1x and 2x into tests/e2e/out/ for a look by eye
// (`npm run screenshots` after `npm run build`). Not part of `npm test`.
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { emit, launch, openPage, signedIn, signedOut, startServer } from "./harness.mjs";

const out = join(dirname(fileURLToPath(import.meta.url)), "out");
mkdirSync(out, { recursive: true });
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
