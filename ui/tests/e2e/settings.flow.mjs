import { test } from "node:test";
import assert from "node:assert/strict";
import { answer, callsOf, openPage, signedIn, waitForCall, sharedBrowser, toastShown } from "./harness.mjs";

const shared = sharedBrowser();

const stored = {
  hotkeys: { screenshot: "F7", regionScreenshot: "F6", saveClip: "F8", record: "F9", recordArea: "F10" },
  clipLengthSec: 45,
  fps: 60,
  resolution: "1080p",
  privacy: "unlisted",
  codec: "auto",
  storage: "disk",
  copyAfterCapture: true,
};

async function openSettings(answers, opts = {}) {
  const opened = await openPage(shared.browser, shared.server.url, "index.html", {
    answers: signedIn({ get_usage_history: { result: { history: [], stats: {} } }, set_hotkey_capture: { result: null }, ...answers }),
    ...opts,
  });
  await opened.page.getByText("Customize quality, hotkeys and storage →").click();
  await opened.page.getByRole("heading", { name: "Settings" }).waitFor();
  return opened;
}

test("preferences are saved and read again on the next visit", async () => {
  const { page, errors } = await openSettings({ get_settings: { result: stored }, set_settings: { result: null } });
  // The custom clip length opens as 45 Seconds.
  assert.equal(await page.getByLabel("Custom clip length").inputValue(), "45");
  await page.getByRole("radio", { name: "1440p" }).click();
  await page.getByRole("radio", { name: "120" }).first().click();
  await page.getByRole("switch", { name: "Record microphone" }).click();
  await page.getByRole("radio", { name: "Minutes" }).click();
  await page.getByLabel("Custom clip length").fill("7");
  await page.getByRole("button", { name: "Save" }).click();
  await toastShown(page, "Settings saved");
  const sent = (await waitForCall(page, "set_settings")).settings;
  assert.equal(sent.resolution, "1440p");
  assert.equal(sent.fps, 120);
  assert.equal(sent.recordMicrophone, true);
  assert.equal(sent.clipLengthSec, 420);
  // The native side now answers what it stored.
  await answer(page, "get_settings", { result: sent });

  // Leave and come back: the page shows what the native side stored.
  await page.getByRole("button", { name: "Gallery" }).click();
  await page.getByRole("button", { name: "Upload" }).first().click();
  await page.getByText("Customize quality, hotkeys and storage →").click();
  await page.getByRole("heading", { name: "Settings" }).waitFor();
  await page.getByRole("tab", { name: "Preferences" }).waitFor();
  assert.equal(await page.getByRole("radio", { name: "1440p" }).getAttribute("aria-checked"), "true");
  assert.equal(await page.getByRole("switch", { name: "Record microphone" }).getAttribute("aria-checked"), "true");
  assert.equal(await page.getByLabel("Custom clip length").inputValue(), "7");
  assert.deepEqual(errors, []);
});

test("a control showing through the Save footer's fade takes the click, at the smallest window", async () => {
  const { page, errors } = await openSettings({ get_settings: { result: stored }, set_settings: { result: null } }, { viewport: { width: 880, height: 560 } });
  const minutes = page.getByRole("radio", { name: "Minutes" });
  await minutes.waitFor();
  // Scroll the form so that the unit buttons sit in the fade above the Save button, 73 px above
  // the window's bottom.
  const spot = await page.evaluate(() => {
    const button = [...document.querySelectorAll('[role="radio"]')].find((b) => b.textContent === "Minutes");
    const footer = document.querySelector('[data-testid="settings-footer"]').getBoundingClientRect();
    const save = [...document.querySelectorAll("button")].find((b) => b.textContent === "Save").getBoundingClientRect();
    const y = window.innerHeight - 73;
    const r = button.getBoundingClientRect();
    document.querySelector('[data-testid="settings-scroller"]').scrollTop += r.y + r.height / 2 - y;
    const now = button.getBoundingClientRect();
    return { x: now.x + now.width / 2, y, inFooter: y > footer.top && y < save.top && now.right < save.left };
  });
  assert.ok(spot.inFooter, JSON.stringify(spot));
  await page.mouse.click(spot.x, spot.y);
  await page.waitForFunction(
    () => [...document.querySelectorAll('[role="radio"]')].find((b) => b.textContent === "Minutes")?.getAttribute("aria-checked") === "true",
  );
  // 45 s read in minutes rounds to 1; the footer's own button still saves.
  assert.equal(await page.getByLabel("Custom clip length").inputValue(), "1");
  await page.getByRole("button", { name: "Save" }).click();
  await waitForCall(page, "set_settings");
  assert.deepEqual(errors, []);
});

test("the hotkey recorder: texts, modifiers alone, duplicates, reset to the default", async () => {
  const { page } = await openSettings({ get_settings: { result: stored }, set_settings: { result: null } });
  const row = page.getByTestId("hotkey-record");
  await row.getByRole("button").click();
  await row.getByText("Press keys...").waitFor();
  assert.deepEqual(await waitForCall(page, "set_hotkey_capture"), { active: true });
  await page.keyboard.press("Shift");
  await page.keyboard.press("PrintScreen");
  await row.getByText("Press keys...").waitFor();
  await page.keyboard.press("F7");
  await toastShown(page, "F7 is already in use.");
  assert.equal(await row.getByRole("button").textContent(), "F9");
  assert.deepEqual(await waitForCall(page, "set_hotkey_capture", 2), { active: false });

  await row.getByRole("button").click();
  await page.keyboard.press("Control+Shift+KeyK");
  assert.equal(await row.getByRole("button").textContent(), "Control+Shift+K");

  // Reset puts the action's own key back; a plain clash still blocks Save.
  await row.click({ button: "right" });
  await page.getByRole("menuitem", { name: "Reset to default" }).click();
  assert.equal(await row.getByRole("button").textContent(), "F9");
  const shot = page.getByTestId("hotkey-screenshot");
  await shot.getByRole("button").click();
  await page.keyboard.press("Escape");
  assert.equal(await shot.getByRole("button").textContent(), "F7");
  assert.equal(await page.getByRole("heading", { name: "Settings" }).count(), 1);
});

test("an update whose signature does not verify is refused with the native message", async () => {
  const { page } = await openSettings({
    get_settings: { result: stored },
    updater_check: { result: { version: "0.2.25", currentVersion: "0.2.24", handle: "update-1" } },
    updater_download_and_install: { error: "update refused: the update's signature does not match its contents" },
    process_restart: { result: null },
  });
  await page.getByText("v0.2.25 is available").waitFor();
  await page.getByText("You have v0.2.24").waitFor();
  await page.getByRole("button", { name: "Update" }).click();
  assert.deepEqual(await waitForCall(page, "updater_download_and_install"), { handle: "update-1" });
  await toastShown(page, "update refused: the update's signature does not match its contents");
  assert.deepEqual(await callsOf(page, "process_restart"), []);
  assert.equal(await page.getByRole("button", { name: "Update" }).isEnabled(), true);
});

test("the account tab: quota, heatmap, theme change and its failure", async () => {
  const { page } = await openPage(shared.browser, shared.server.url, "index.html", {
    answers: {
      ...signedIn(),
      get_auth_status: {
        result: {
          authenticated: true,
          username: "ana",
          account: { username: "ana", nickname: "Ana", plus: true, theme: "teal", used: 3 * 1024 ** 3, quota: 5 * 1024 ** 3, resetsInSeconds: 90060 },
        },
      },
      get_settings: { result: stored },
      get_usage_history: { result: { history: [{ day: "2026-01-01", bytes: 100, count: 2 }], stats: { totalUploads: 2, totalBytes: 1536, biggestDay: { day: "2026-01-01", bytes: 100, count: 2 } } } },
      set_theme: [{ error: "session expired" }, { result: { authenticated: true, username: "ana", account: { username: "ana", plus: true, theme: "yellow" } } }],
    },
  });
  await page.getByTestId("account-button").click();
  await page.getByText("3.00 GB / 5.00 GB (60% used)").waitFor();
  await page.getByText("Resets in 1d 1h").waitFor();
  await page.getByText("2 (1.50 KB)").waitFor();
  await page.getByTestId("heatmap").waitFor();
  await page.getByRole("button", { name: "Yellow", exact: true }).click();
  await toastShown(page, "session expired");
  await page.waitForFunction(() => getComputedStyle(document.documentElement).getPropertyValue("--accent").trim() !== "#F0B100");
  await page.getByRole("button", { name: "Yellow", exact: true }).click();
  await page.waitForFunction(() => localStorage.getItem("theme") === "yellow");
  assert.deepEqual(await callsOf(page, "set_theme"), [{ theme: "yellow" }, { theme: "yellow" }]);
});
