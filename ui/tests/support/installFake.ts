import { createFakeNative, type FakeAnswer, type FakeNative } from "./fakeNative.js";

/** Installs a fresh fake bridge on window for one test. */
export function installFake(answers: Record<string, FakeAnswer | FakeAnswer[]> = {}, label = "main"): FakeNative {
  const fake = createFakeNative({ label, answers });
  window.__zorvoNative = fake;
  return fake;
}
