import { test } from "node:test";
import assert from "node:assert/strict";
import { callsOf, openPage, waitForCall, sharedBrowser } from "./harness.mjs";

const shared = sharedBrowser();

const twoMonitors = [
  { x: 0, y: 0, width: 1920, height: 1080 },
  { x: 1920, y: 0, width: 1920, height: 1080 },
];

async function open(answers) {
  const { page, errors } = await openPage(shared.browser, shared.server.url, "region.html", {
    label: "region-overlay",
    viewport: { width: 3840, height: 1080 },
    answers: {
      region_freeze: { result: "/home/ana/.local/share/app.zorvo.capture/captures/freeze.png" },
      region_monitors: { result: twoMonitors },
      region_selected: { result: null },
      close_region_overlay: { result: null },
      ...answers,
    },
  });
  // The native side focuses the overlay each time it shows it.
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await waitForCall(page, "region_monitors");
  await page.getByTestId("hint").first().waitFor();
  return { page, errors };
}

async function drag(page, from, to) {
  await page.mouse.move(from[0], from[1]);
  await page.mouse.down();
  await page.mouse.move((from[0] + to[0]) / 2, (from[1] + to[1]) / 2);
  await page.mouse.move(to[0], to[1]);
  await page.mouse.up();
}

test("a drag across two monitors is given to the monitor holding its centre, with fractions", async () => {
  const { page, errors } = await open();
  await page.getByTestId("hint").nth(1).waitFor();
  assert.equal(await page.title(), "Select region");
  assert.equal(await page.getByTestId("hint").count(), 2);
  assert.ok(await page.getByTestId("frozen").isVisible());
  await drag(page, [2100, 300], [1900, 100]);
  const { region } = await waitForCall(page, "region_selected");
  assert.deepEqual(region, {
    x: 1900,
    y: 100,
    width: 200,
    height: 200,
    viewWidth: 3840,
    viewHeight: 1080,
    monitor: 1,
    fracX: (1900 - 1920) / 1920,
    fracY: 100 / 1080,
    fracW: 200 / 1920,
    fracH: 200 / 1080,
  });
  assert.equal(await page.getByTestId("selection").count(), 0);
  assert.deepEqual(errors, []);
});

test("a rectangle in a gap between monitors carries no monitor keys", async () => {
  const { page } = await open({
    region_monitors: { result: [{ x: 0, y: 0, width: 1000, height: 1000 }, { x: 2000, y: 0, width: 1000, height: 1000 }] },
  });
  await drag(page, [1200, 100], [1600, 400]);
  const { region } = await waitForCall(page, "region_selected");
  assert.deepEqual(Object.keys(region), ["x", "y", "width", "height", "viewWidth", "viewHeight"]);
});

test("clicks and thin drags cancel; 4 x 4 is sent; Escape mid-drag cancels", async () => {
  const { page } = await open({ region_monitors: { error: "no display" }, region_freeze: { result: null } });
  assert.equal(await page.getByTestId("hint").count(), 1);
  assert.equal(await page.getByTestId("frozen").count(), 0);
  await page.mouse.click(500, 500);
  await waitForCall(page, "close_region_overlay", 1);
  await drag(page, [100, 100], [400, 103]);
  await waitForCall(page, "close_region_overlay", 2);
  await drag(page, [10, 10], [14, 14]);
  const { region } = await waitForCall(page, "region_selected");
  assert.deepEqual(region, { x: 10, y: 10, width: 4, height: 4, viewWidth: 3840, viewHeight: 1080 });

  await page.mouse.move(100, 100);
  await page.mouse.down();
  await page.mouse.move(600, 600);
  assert.equal(await page.getByTestId("selection").count(), 1);
  await page.keyboard.press("Escape");
  await waitForCall(page, "close_region_overlay", 3);
  assert.equal(await page.getByTestId("selection").count(), 0);
  await page.mouse.up();
  assert.equal((await callsOf(page, "region_selected")).length, 1);
});
