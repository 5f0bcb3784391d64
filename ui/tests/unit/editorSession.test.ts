// A scripted editing session whose export specification is stored beside the tests; the native
// system test renders that very file with the real exporter, so the two sides cannot drift.
import { expect, it } from "vitest";
import stored from "../fixtures/editor-session.spec.json";
import { buildEditSpec, defaultEdits, dragCropHandle, cropFromAnchor, newRect, newText, type Edits } from "../../src/editor/editorModel";

function scriptedSession() {
  const edits: Edits = defaultEdits();
  edits.rotation = 90; // "Rotate" once
  // A crop drawn from (0.6, 0.7) back to (0.1, 0.1), then its east edge pulled in.
  edits.cropBox = dragCropHandle(cropFromAnchor(0.6, 0.7, 0.1, 0.1), "e", 0.6, 0.5);
  edits.speed = 2;
  edits.volume = 0.5;
  edits.crf = 28;
  edits.texts = [{ ...newText(1), text: "Zorvo e2e", size: 24, color: "#ff0000" }];
  edits.rects = [{ ...newRect(2), xPct: 0.5, yPct: 0.5, wPct: 0.4, hPct: 0.3, color: "#00ff00" }];
  return buildEditSpec(edits, { duration: 3, inPoint: 0.5, outPoint: 2.5 }, { width: 320, height: 240 }, false);
}

it("the scripted session's export specification matches the stored fixture", () => {
  // On purpose changes, the new fixture is JSON.stringify(scriptedSession(), null, 2).
  const spec = scriptedSession();
  expect(spec).toEqual(stored);
  expect(spec.crop).toEqual({ x: 24, y: 32, width: 120, height: 192 });
});
