/**
 * Lets the web process free the pages' canceled animations.
 *
 * The web engine this program runs on (WebKitGTK before 2.52) keeps a script's animation, and
 * everything it reaches, for as long as the animation belongs to a timeline, even once it is
 * canceled and its element gone. The animation library cancels each of its animations when it
 * ends, and each reaches its element and the component around it, so every toast shown and
 * dismissed, every card animated in or out, stayed in the page for good (tens of KiB each).
 *
 * A canceled animation on the document's timeline cannot run again unless a script starts it
 * again, so it is taken off the timeline as it is canceled, and put back on the timeline it had
 * when a script plays, pauses, reverses or finishes it again.
 */

type Revival = "play" | "pause" | "reverse" | "finish";
const REVIVALS: readonly Revival[] = ["play", "pause", "reverse", "finish"];

export function releaseCanceledAnimations(scope: typeof globalThis = globalThis): void {
  const Animation = scope.Animation;
  if (!Animation || !("timeline" in Animation.prototype)) return;
  const proto: Animation & { __releasesCanceled?: boolean } = Animation.prototype;
  if (proto.__releasesCanceled) return;
  proto.__releasesCanceled = true;

  // The timelines taken from canceled animations, to give back if one runs again.
  const detached = new WeakMap<Animation, AnimationTimeline>();
  const cancel = proto.cancel;
  proto.cancel = function (this: Animation) {
    cancel.call(this);
    const timeline = this.timeline;
    if (timeline && this.playState === "idle") {
      detached.set(this, timeline);
      this.timeline = null;
    }
  };
  for (const name of REVIVALS) {
    const revive = proto[name] as (this: Animation) => void;
    proto[name] = function (this: Animation) {
      const timeline = detached.get(this);
      if (timeline) {
        detached.delete(this);
        if (this.timeline === null) this.timeline = timeline;
      }
      return revive.call(this);
    };
  }
}
