import { test } from "node:test";
import assert from "node:assert/strict";
import { emit, openPage, signedIn, signedOut, waitForCall, answer, settle, sharedBrowser, callsOf, toastShown } from "./harness.mjs";

const shared = sharedBrowser();

test("cold start signed out, with the stored accent from the first frame, then sign in", async () => {
  const { page, errors } = await openPage(shared.browser, shared.server.url, "index.html", {
    storage: { theme: "yellow" },
    answers: signedOut({ get_auth_status: { defer: true }, save_key: { defer: true } }),
  });
  // Still loading: the accent of the stored theme is already in place.
  assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue("--accent")), "#F0B100");
  assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue("--accent-text")), "#000000");
  assert.equal(await page.title(), "Zorvo Capture");
  await settle(page, "get_auth_status", { result: { authenticated: false } });
  await page.getByText("Connect your account").waitFor();
  assert.equal(await page.evaluate(() => localStorage.getItem("theme")), null);

  const field = page.getByPlaceholder("Your 32-character Tavix key");
  await field.fill("  0123456789abcdef0123456789abcdef ");
  await field.press("Enter");
  await field.press("Enter");
  await page.getByRole("button", { name: "Checking..." }).waitFor();
  const sent = await waitForCall(page, "save_key");
  assert.deepEqual(sent, { key: "0123456789abcdef0123456789abcdef" });
  await settle(page, "save_key", { result: { authenticated: true, username: "ana", account: { nickname: "Ana", plan: "plus", theme: "teal" } } });
  await toastShown(page, "Logged in");
  await page.getByText("Upload to Zorvo").waitFor();
  assert.equal(await page.getByTestId("display-name").textContent(), "Ana");
  assert.ok(await page.getByText("PLUS").isVisible());
  assert.equal(await page.evaluate(() => localStorage.getItem("theme")), "teal");
  assert.equal(await page.evaluate(() => window.__zorvoNative.__callsOf("save_key").length), 1);
  assert.deepEqual(errors, []);
});

test("Enter pressed twice right after a quick rejection sends the key once", async () => {
  // The clock stands still, so the second press lands within the check however loaded the
  // machine is; the answer itself comes at once, before the second press.
  const { page } = await openPage(shared.browser, shared.server.url, "index.html", {
    clock: true,
    answers: signedOut({ save_key: { error: "Your API key is invalid." } }),
  });
  const field = page.getByPlaceholder("Your 32-character Tavix key");
  await page.clock.runFor(1000); // the loading screen's fade
  await field.fill("wrong");
  await field.press("Enter");
  await toastShown(page, "Your API key is invalid.");
  await field.press("Enter");
  await page.locator("form button[type=submit]").click({ force: true });
  await page.clock.runFor(100);
  assert.equal((await callsOf(page, "save_key")).length, 1);
  assert.equal(await page.getByText("Your API key is invalid.").count(), 1);
  // Once the check is over the key can be sent again.
  await page.clock.runFor(1000);
  await page.getByRole("button", { name: "Log in" }).waitFor();
  await field.press("Enter");
  await waitForCall(page, "save_key", 2);
});

test("failed sign-ins in a row at the smallest window leave the key field and the button to the user", async () => {
  // A failed request's text fills a toast's four lines. The clock stands still, so every toast
  // shown is still there when the field is tried, however slow the machine.
  const failure = "Could not reach the upload service: Failed to connect to tavix.example port 443 after 3 ms: Couldn't connect to server";
  const { page } = await openPage(shared.browser, shared.server.url, "index.html", {
    viewport: { width: 880, height: 560 },
    clock: true,
    answers: signedOut({ save_key: { error: failure } }),
  });
  await page.clock.runFor(1000); // the loading screen's fade
  const field = page.getByPlaceholder("Your 32-character Tavix key");
  const logIn = page.getByRole("button", { name: "Log in" });
  await field.fill("0123456789abcdef0123456789abcdef");
  for (let attempt = 1; attempt <= 3; attempt++) {
    await logIn.click();
    await waitForCall(page, "save_key", attempt);
    await page.clock.runFor(1000); // the check's shortest showing
    await logIn.waitFor();
  }
  await page.getByText(failure).first().waitFor();
  const hitAtCentre = (locator) =>
    locator.evaluate((el) => {
      const r = el.getBoundingClientRect();
      return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2) === el;
    });
  assert.deepEqual([await hitAtCentre(field), await hitAtCentre(logIn)], [true, true]);
  // A real click on the field, from the button that had the focus, lands there.
  const box = await field.boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  assert.ok(await field.evaluate((el) => el === document.activeElement));
});

test("a rejected key stays in the field; the help link opens the key page", async () => {
  const { page } = await openPage(shared.browser, shared.server.url, "index.html", {
    answers: signedOut({ save_key: { error: "Your API key is invalid." } }),
  });
  const field = page.getByPlaceholder("Your 32-character Tavix key");
  await field.fill("wrong");
  await page.getByRole("button", { name: "Log in" }).click();
  await toastShown(page, "Your API key is invalid.");
  assert.equal(await field.inputValue(), "wrong");
  await page.getByText("Where do I find my Tavix key?").click();
  await page.waitForFunction(() => window.__zorvoNative.__opened.length === 1);
  const opened = await page.evaluate(() => window.__zorvoNative.__opened[0]);
  assert.match(opened, /^https:\/\/.+\/settings\/tavix$/);
});

test("an expired session on the gallery leads to sign-in and back to the account view", async () => {
  const { page } = await openPage(shared.browser, shared.server.url, "index.html", {
    answers: signedOut({
      get_auth_status: { result: { authenticated: true, username: "ana", account: null } },
      save_key: { result: { authenticated: true, username: "ana", account: null } },
    }),
  });
  await page.getByRole("button", { name: "Gallery" }).click();
  await page.getByRole("heading", { name: "Your gallery" }).waitFor();
  await emit(page, "session-invalidated", null);
  await toastShown(page, "Your session expired. Log in again.");
  await page.getByText("Connect your account").waitFor();
  await page.getByPlaceholder("Your 32-character Tavix key").fill("key");
  await page.getByRole("button", { name: "Log in" }).click();
  await page.getByRole("tab", { name: "Account", selected: true }).waitFor();
  const accountButton = page.getByTestId("account-button");
  assert.match((await accountButton.getAttribute("class")) ?? "", /bg-white\/\[0\.06\]/);
  await answer(page, "noop", { result: null });
});

test("hostile server texts render as text", async () => {
  const hostile = `<img src=x onerror="window.__pwned=1">`;
  const { page } = await openPage(shared.browser, shared.server.url, "index.html", {
    answers: signedOut({
      get_auth_status: { result: { authenticated: true, username: "u", account: { nickname: hostile } } },
    }),
  });
  await page.getByTestId("display-name").waitFor();
  assert.equal(await page.getByTestId("display-name").textContent(), hostile);
  await emit(page, "upload-failed", { id: "j1", message: hostile });
  await toastShown(page, hostile);
  assert.equal(await page.locator("img[src=x]").count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test("an upload still waiting at sign-out leaves the sign-in screen clear and still tells how it ended", async () => {
  const { page } = await openPage(shared.browser, shared.server.url, "index.html", {
    answers: signedIn({
      clear_key: { result: null },
      get_usage_history: { result: { history: [], stats: {} } },
      save_key: { result: { authenticated: true, username: "ana", account: null } },
    }),
  });
  const uploading = page.getByText("Uploading...", { exact: true });
  await emit(page, "upload-progress", { id: "job-1", path: "/m/a.png", percent: 0 });
  await emit(page, "upload-progress", { id: "job-2", path: "/m/b.png", percent: 0 });
  await uploading.first().waitFor();
  await page.getByTestId("account-button").click();
  await page.getByRole("button", { name: "Log out" }).click();
  await page.getByText("Connect your account").waitFor();
  await uploading.first().waitFor({ state: "detached", timeout: 5000 });

  await emit(page, "upload-failed", { id: "job-1", message: "Failure when receiving data from the peer" });
  await toastShown(page, "Failure when receiving data from the peer");

  // Signed in again while the other job still runs: its indicator is back, until it ends.
  await page.getByPlaceholder("Your 32-character Tavix key").fill("key");
  await page.getByRole("button", { name: "Log in" }).click();
  await page.getByRole("button", { name: "Log out" }).waitFor();
  await uploading.waitFor();
  await emit(page, "upload-complete", { id: "job-2", url: "https://tavix.example/p/b" });
  await toastShown(page, "Uploaded, link copied");
  await uploading.waitFor({ state: "detached", timeout: 5000 });
});
