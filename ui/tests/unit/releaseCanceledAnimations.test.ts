import { describe, expect, it } from "vitest";
import { releaseCanceledAnimations } from "../../src/lib/releaseCanceledAnimations";

// An animation as the engine keeps it: it runs only while it is on a timeline, which it names
// through an accessor of its prototype.
class FakeAnimation {
  #timeline: object | null;
  playState: "idle" | "running" | "paused" | "finished" = "running";
  calls: { method: string; timeline: object | null }[] = [];
  constructor(timeline: object) {
    this.#timeline = timeline;
  }
  get timeline() {
    return this.#timeline;
  }
  set timeline(timeline: object | null) {
    this.#timeline = timeline;
  }
  cancel() {
    this.playState = "idle";
  }
  // Each call notes the timeline the animation had when it ran.
  #run(method: string, state: FakeAnimation["playState"]) {
    this.calls.push({ method, timeline: this.#timeline });
    this.playState = state;
  }
  play() {
    this.#run("play", this.#timeline ? "running" : "paused");
  }
  pause() {
    this.#run("pause", "paused");
  }
  reverse() {
    this.#run("reverse", this.#timeline ? "running" : "paused");
  }
  finish() {
    this.#run("finish", "finished");
  }
}

function pageWithAnimations() {
  const scope = { Animation: class extends FakeAnimation {} } as unknown as typeof globalThis;
  releaseCanceledAnimations(scope);
  // Installed once per page; a second call must not wrap the methods again.
  releaseCanceledAnimations(scope);
  return scope.Animation as unknown as typeof FakeAnimation;
}

describe("releaseCanceledAnimations", () => {
  it("takes a canceled animation off its timeline, so the engine can free it", () => {
    const Animation = pageWithAnimations();
    const timeline = {};
    const animation = new Animation(timeline);
    animation.cancel();
    expect(animation.playState).toBe("idle");
    expect(animation.timeline).toBeNull();
  });

  it.each(["play", "pause", "reverse", "finish"] as const)(
    "puts a canceled animation back on its timeline when a script calls %s() again",
    (method) => {
      const Animation = pageWithAnimations();
      const timeline = {};
      const animation = new Animation(timeline);
      animation.cancel();
      animation[method]();
      expect(animation.calls).toEqual([{ method, timeline }]);
      expect(animation.timeline).toBe(timeline);
      // Canceled again, it is let go again.
      animation.cancel();
      expect(animation.timeline).toBeNull();
    },
  );

  it("leaves a page without animations alone", () => {
    expect(() => releaseCanceledAnimations({} as typeof globalThis)).not.toThrow();
  });
});
