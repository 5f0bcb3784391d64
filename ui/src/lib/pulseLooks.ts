// The looks of the pages' endless pulses, as functions of the time since a pulse began: the ring
// behind the HUD's status dot and the title bar's REC badge. The pages draw them a few times a
// second (useLooks) instead of leaving them to CSS animations, which change the page at every
// display frame.

// The ring behind the HUD's status dot: within each period it grows from the dot's size to twice
// that and fades from 60 % to nothing by three quarters of the period, easing out, then rests
// until the next period begins.
export const RING_OPACITY = 0.6;
const GROWTH = 0.75; // of the period

// The REC badge: the whole badge's opacity runs 1, 0.6, 1 over 2 s, easing in and out, and the
// halo behind its dot pings like the HUD's ring, from 75 %, once a second.
const BADGE_PULSE_SECONDS = 2;
const BADGE_PULSE_LOW = 0.6;
const HALO_OPACITY = 0.75;
const HALO_PERIOD_SECONDS = 1;

/** The progress of cubic-bezier(x1, y1, x2, y2) at time x (0..1), its parameter found by
 * bisection on the x polynomial. */
export function cubicBezier(x: number, x1: number, y1: number, x2: number, y2: number): number {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  const along = (t: number, p1: number, p2: number) => 3 * (1 - t) * (1 - t) * t * p1 + 3 * (1 - t) * t * t * p2 + t * t * t;
  let low = 0;
  let high = 1;
  for (let i = 0; i < 30; i++) {
    const mid = (low + high) / 2;
    if (along(mid, x1, x2) < x) low = mid;
    else high = mid;
  }
  return along((low + high) / 2, y1, y2);
}

const easeOut = (x: number) => cubicBezier(x, 0, 0, 0.2, 1);
const easeInOut = (x: number) => cubicBezier(x, 0.42, 0, 0.58, 1);

/** Where `ms` falls within a period of `seconds`, from 0 to 1. */
function phaseOf(ms: number, seconds: number): number {
  return ((((ms / 1000) % seconds) + seconds) % seconds) / seconds;
}

export interface RingLook {
  scale: number;
  opacity: number;
}

/** The ring's look `ms` after its pulse began, starting from `opacity`. With reduced motion it
 * does not move: it keeps its full size and only fades. */
export function ringAt(ms: number, periodSeconds: number, reducedMotion: boolean, opacity = RING_OPACITY): RingLook {
  const phase = phaseOf(ms, periodSeconds);
  const progress = phase >= GROWTH ? 1 : easeOut(phase / GROWTH);
  return { scale: reducedMotion ? 2 : 1 + progress, opacity: opacity * (1 - progress) };
}

export interface BadgeLook {
  /** The whole badge's opacity. */
  opacity: number;
  halo: RingLook;
}

/** The REC badge's look `ms` after it came in. With reduced motion its halo stands still behind
 * the dot while the badge still fades. */
export function badgeAt(ms: number, reducedMotion: boolean): BadgeLook {
  const phase = phaseOf(ms, BADGE_PULSE_SECONDS);
  const half = phase < 0.5 ? phase * 2 : (1 - phase) * 2; // 0 at the ends, 1 in the middle
  return {
    opacity: 1 - (1 - BADGE_PULSE_LOW) * easeInOut(half),
    halo: reducedMotion ? { scale: 1, opacity: HALO_OPACITY } : ringAt(ms, HALO_PERIOD_SECONDS, false, HALO_OPACITY),
  };
}
