// Shared set-up of the browser flows: a static server for the built pages (plus an asset route
// for fixture files, standing in for the shell's asset protocol), Debian's Chromium through
// playwright-core, and the scripted fake bridge injected before any page script runs.
import { spawnSync } from "node:child_process";
import { after, afterEach, before } from "node:test";
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { crc32, deflateSync } from "node:zlib";
import { chromium } from "playwright-core";
import { createFakeNative } from "../support/fakeNative.js";
import { pagesDir } from "../../pages-dir.mjs";

const dist = pagesDir;

// A 2x2 red PNG, the picture behind every image fixture path.
function makePng() {
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body) >>> 0);
    return Buffer.concat([len, body, crc]);
  };
  const ihdr = Buffer.from([0, 0, 0, 2, 0, 0, 0, 2, 8, 2, 0, 0, 0]);
  const row = Buffer.from([0, 255, 0, 0, 255, 0, 0]);
  const idat = deflateSync(Buffer.concat([row, row]));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", idat),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}
export const PNG_BYTES = makePng();

// Short videos for the editor's flows, made with ffmpeg when asked: makeVideo(seconds) for a clip
// of that length, makeVideoFixture() for the 4 s clip the asset route serves for every .webm.
const videos = new Map();
export function makeVideo(seconds) {
  if (videos.has(seconds)) return videos.get(seconds);
  // Written to a file, not a pipe, so the container carries its duration.
  const dir = mkdtempSync(join(tmpdir(), "zorvo-pages-"));
  const file = join(dir, "clip.webm");
  const source = `testsrc=size=320x180:rate=10:duration=${seconds}`;
  const out = spawnSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", source, "-c:v", "libvpx", "-b:v", "200k", file]);
  if (out.status !== 0) throw new Error("ffmpeg could not make the video fixture: " + out.stderr);
  videos.set(seconds, readFileSync(file));
  rmSync(dir, { recursive: true, force: true });
  return videos.get(seconds);
}

let videoFixture = null;
export function makeVideoFixture() {
  videoFixture ??= makeVideo(4);
  return videoFixture;
}

// Byte ranges, so the browser can seek in the fixture as it does through the asset protocol.
function serveRange(req, res, body, type) {
  const m = /bytes=(\d*)-(\d*)/.exec(req.headers.range ?? "");
  if (!m) {
    res.writeHead(200, { "content-type": type, "content-length": body.length, "accept-ranges": "bytes" });
    return void res.end(body);
  }
  const start = m[1] ? Number(m[1]) : 0;
  const end = m[2] ? Math.min(Number(m[2]), body.length - 1) : body.length - 1;
  res.writeHead(206, {
    "content-type": type,
    "content-length": end - start + 1,
    "content-range": `bytes ${start}-${end}/${body.length}`,
    "accept-ranges": "bytes",
  });
  res.end(body.subarray(start, end + 1));
}

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".svg": "image/svg+xml" };

export async function startServer() {
  if (!existsSync(join(dist, "index.html"))) throw new Error(`the pages are not built in ${dist}: run \`npm run build\` first`);
  const server = createServer(async (req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    if (url.pathname.startsWith("/asset/")) {
      const path = decodeURIComponent(url.pathname.slice("/asset/".length));
      if (/\.png$/i.test(path) && !path.includes("missing")) {
        res.writeHead(200, { "content-type": "image/png" });
        res.end(PNG_BYTES);
      } else if (/\.webm$/i.test(path) && videoFixture) {
        serveRange(req, res, videoFixture, "video/webm");
      } else {
        res.writeHead(404).end();
      }
      return;
    }
    const rel = normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, "");
    const file = join(dist, rel === "/" ? "index.html" : rel);
    if (!file.startsWith(dist)) return void res.writeHead(403).end();
    try {
      const body = await readFile(file);
      res.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) };
}

export async function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
  });
}

/**
 * Starts the page server and a browser before a file's flows (then runs `prepare`, if given) and
 * closes both after them. The flows reach them as `shared.server` and `shared.browser`.
 */
export function sharedBrowser(prepare) {
  const shared = { server: null, browser: null };
  before(async () => {
    shared.server = await startServer();
    shared.browser = await launch();
    await prepare?.();
  });
  // Each flow's pages close when it ends, so no earlier page's timers and animations take the
  // CPU from the flows after it.
  afterEach(async () => {
    const open = [...openContexts];
    openContexts.clear();
    await Promise.all(open.map((context) => context.close()));
  });
  after(async () => {
    await shared.browser?.close();
    await shared.server?.close();
  });
  return shared;
}

const openContexts = new Set();

// Runs in the page before its scripts: notes the text of every toast as it appears or changes,
// so a flow can check a toast that the page's own timer took away before the flow came to read it.
// Once a flow holds the toasts, each toast is also pointed at as it appears, as a user's resting
// pointer would be, which holds the toasts' timers for as long as the flow reads them.
function recordToasts() {
  const toasts = { seen: [], hold: false };
  const last = new WeakMap();
  const note = (element) => {
    const text = element.textContent ?? "";
    if (text === "" || last.get(element) === text) return;
    last.set(element, text);
    toasts.seen.push(text);
    if (toasts.hold) element.dispatchEvent(new MouseEvent("mouseover", { bubbles: true }));
  };
  const visit = (node) => {
    const element = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
    if (!element) return;
    const status = element.closest('[role="status"]');
    if (status) note(status);
    else element.querySelectorAll('[role="status"]').forEach(note);
  };
  new MutationObserver((records) => {
    for (const record of records) {
      visit(record.target);
      record.addedNodes.forEach(visit);
    }
  }).observe(document, { subtree: true, childList: true, characterData: true });
  return toasts;
}

/**
 * Waits until a toast with exactly `text` has appeared since the page opened, whether or not it
 * is still showing.
 */
export async function toastShown(page, text) {
  await page.waitForFunction((t) => window.__zorvoToasts.seen.includes(t), text);
}

/** From now on, every toast that appears stays until the page closes. */
export async function holdToasts(page) {
  await page.evaluate(() => (window.__zorvoToasts.hold = true));
}

/**
 * Opens one page with a fake bridge. `answers` script the commands; `storage` pre-fills
 * localStorage before the page runs.
 */
export async function openPage(browser, base, file, opts = {}) {
  const context = await browser.newContext({
    viewport: opts.viewport ?? { width: 1100, height: 720 },
    deviceScaleFactor: opts.scale ?? 1,
    reducedMotion: opts.reducedMotion ?? "reduce",
  });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: base });
  const config = {
    label: opts.label ?? "main",
    answers: opts.answers ?? {},
    assetBase: `${base}/asset/`,
    unreadable: opts.unreadable ?? [],
  };
  openContexts.add(context);
  await context.addInitScript({
    content:
      `window.__zorvoNative = (${createFakeNative.toString()})(${JSON.stringify(config)});` +
      `window.__zorvoToasts = (${recordToasts.toString()})();` +
      (opts.storage ? `for (const [k, v] of Object.entries(${JSON.stringify(opts.storage)})) localStorage.setItem(k, v);` : ""),
  });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  // The clock is paused before the page loads, so its timers move only when the flow runs the
  // clock, however long the load takes on a busy machine (a pause at a fixed time after the load
  // started would lie in the past once the load took longer).
  if (opts.clock) await page.clock.pauseAt(Date.parse("2026-01-01T10:00:00Z"));
  await page.goto(`${base}/${file}${opts.query ?? ""}`);
  return { page, context, errors };
}

export const emit = (page, event, payload) =>
  page.evaluate(([e, p]) => window.__zorvoNative.__emit(e, p), [event, payload ?? null]);
export const callsOf = (page, name) => page.evaluate((n) => window.__zorvoNative.__callsOf(n), name);
export const callNames = (page) => page.evaluate(() => window.__zorvoNative.__calls.map((c) => c.name));
export const windowCalls = (page) => page.evaluate(() => window.__zorvoNative.__windowCalls);
export const answer = (page, name, value) =>
  page.evaluate(([n, v]) => window.__zorvoNative.__answer(n, v), [name, value]);
export const settle = (page, name, value) =>
  page.evaluate(([n, v]) => window.__zorvoNative.__settle(n, v), [name, value]);

/**
 * Waits until the page has handled and drawn every event emitted before this call: a later
 * capture error is sent, and its toast appears only after the earlier events' updates.
 */
export async function eventsHandled(page) {
  const marker = `events handled ${Date.now()}`;
  await emit(page, "capture-error", { id: "marker", message: marker });
  await toastShown(page, marker);
}

/** Waits until the fake has recorded a call of that command; resolves with its arguments. */
export async function waitForCall(page, name, count = 1) {
  await page.waitForFunction(([n, c]) => window.__zorvoNative.__callsOf(n).length >= c, [name, count]);
  const calls = await callsOf(page, name);
  return calls[count - 1];
}

export const signedIn = (extra = {}) => ({
  get_auth_status: { result: { authenticated: true, username: "ana", account: { nickname: "Ana", plan: "plus", theme: "teal", verified: true } } },
  get_settings: { result: { hotkeys: { screenshot: "F7", saveClip: "F8", record: "F9" }, clipLengthSec: 30, fps: 60, resolution: "1080p", privacy: "unlisted", copyAfterCapture: true } },
  updater_check: { result: null },
  ...extra,
});

export const signedOut = (extra = {}) => ({
  get_auth_status: { result: { authenticated: false, username: null, account: null } },
  get_settings: { result: { hotkeys: {}, clipLengthSec: 30, fps: 60, resolution: "1080p", privacy: "unlisted", copyAfterCapture: true } },
  updater_check: { result: null },
  ...extra,
});
