import { test } from "node:test";
import assert from "node:assert/strict";
import { emit, openPage, sharedBrowser } from "./harness.mjs";

const shared = sharedBrowser();

const hudWindow = { width: 220, height: 52 };

// The page starts with the program and stays loaded; each recording's timer counts from the start
// the native side sends, not from the page's load or the last change of mode.
test("a new recording's timer starts at 0:00 however long the page has been loaded", async () => {
  const { page } = await openPage(shared.browser, shared.server.url, "hud.html", {
    label: "hud",
    viewport: hudWindow,
    clock: true,
  });
  const timer = () => page.getByTestId("timer").textContent();
  await page.clock.runFor(65_000);
  assert.notEqual(await timer(), "0:00");
  const now = await page.evaluate(() => Date.now());
  await emit(page, "hud-mode", { mode: "recording", startedAtMs: now });
  assert.equal(await timer(), "0:00");
  await page.clock.runFor(2000);
  assert.equal(await timer(), "0:02");
  // The same start again (the HUD shown anew) keeps the count; a later recording restarts it.
  await emit(page, "hud-mode", { mode: "recording", startedAtMs: now });
  assert.equal(await timer(), "0:02");
  await emit(page, "hud-mode", { mode: "recording", startedAtMs: now + 2000 });
  assert.equal(await timer(), "0:00");
});

// Inter is the pages' font; a desktop without it draws them in DejaVu Sans, which runs wider.
test("the pill shows its label whole and fits its window at every scale, in either font", async () => {
  for (const scale of [1, 1.25, 1.5, 2]) {
    const { page, context } = await openPage(shared.browser, shared.server.url, "hud.html", {
      label: "hud",
      viewport: hudWindow,
      scale,
      clock: true, // the timer holds still while it is measured
    });
    for (const [mode, label] of [["recording", "Recording"], ["buffering", "Buffering"]]) {
      // An hour in, the timer is at its widest.
      const hourAgo = (await page.evaluate(() => Date.now())) - 3_725_000;
      await emit(page, "hud-mode", { mode, startedAtMs: hourAgo });
      await page.getByText(label).waitFor();
      await page.getByText("62:05").waitFor();
      for (const font of ["Inter", "DejaVu Sans"]) {
        const box = await page.evaluate(
          async ([text, family]) => {
            const style = document.getElementById("font-under-test") ?? document.head.appendChild(document.createElement("style"));
            style.id = "font-under-test";
            style.textContent = `:root { --font-sans: "${family}"; }`;
            await document.fonts.ready;
            const pill = document.querySelector("[data-mode]");
            const item = [...pill.querySelectorAll("span")].find((s) => s.textContent === text);
            return {
              labelScroll: item.scrollWidth,
              labelClient: item.clientWidth,
              pillRight: pill.getBoundingClientRect().right,
              buttonRight: pill.querySelector("button").getBoundingClientRect().right,
            };
          },
          [label, font],
        );
        const where = `${font} at ${scale}x, ${mode}: ${JSON.stringify(box)}`;
        assert.ok(box.labelScroll <= box.labelClient, `label cut: ${where}`);
        assert.ok(box.pillRight <= hudWindow.width && box.buttonRight <= box.pillRight, `pill overflows: ${where}`);
      }
    }
    await context.close();
  }
});

// Every change of the page is a redraw by the web engine, for as long as a recording or the buffer
// runs: the ring's pulse may change it at most 10 times a second, and not at all while it rests in
// the last quarter of its period.
test("the status dot's ring pulses in at most 10 looks a second and rests between pulses", async () => {
  const { page, context } = await openPage(shared.browser, shared.server.url, "hud.html", {
    label: "hud",
    viewport: hudWindow,
    clock: true,
    reducedMotion: "no-preference",
  });
  for (const [mode, period] of [["recording", 1000], ["buffering", 2000]]) {
    await emit(page, "hud-mode", { mode, startedAtMs: await page.evaluate(() => Date.now()) });
    await page.locator(`[data-mode="${mode}"]`).waitFor();
    await page.evaluate(() => {
      const ring = document.querySelector("[data-mode] span.relative > span");
      window.__ringStart = Date.now();
      window.__ringLooks = [];
      new MutationObserver(() =>
        window.__ringLooks.push({ at: Date.now() - window.__ringStart, transform: ring.style.transform }),
      ).observe(ring, { attributes: true, attributeFilter: ["style"] });
    });
    await page.clock.runFor(2 * period);
    const looks = await page.evaluate(() => window.__ringLooks);
    for (let second = 0; second < (2 * period) / 1000; second++) {
      const inSecond = looks.filter((l) => l.at >= second * 1000 && l.at < (second + 1) * 1000);
      assert.ok(inSecond.length <= 10, `${mode}: ${inSecond.length} looks in second ${second + 1}`);
    }
    const resting = looks.filter((l) => l.at % period > 0.8 * period);
    assert.deepEqual(resting, [], `${mode}: the ring changed while resting`);
    // It does pulse: it grows, eased out (past 80 % of its growth at half the growth's time).
    const grown = looks.filter((l) => l.at % period >= 0.375 * period && l.at % period < 0.45 * period);
    assert.ok(grown.length > 0, `${mode}: no look in the middle of the growth: ${JSON.stringify(looks)}`);
    assert.ok(Number(/scale\(([\d.]+)\)/.exec(grown[0].transform)?.[1]) > 1.8, JSON.stringify(grown[0]));
  }
  await context.close();
});
