// The ring behind the HUD's status dot. Within each period it grows from the dot's size to twice
// that and fades from 60 % to nothing by three quarters of the period, easing out
// (cubic-bezier 0, 0, 0.2, 1), then rests until the next period begins.

export const RING_OPACITY = 0.6;
const GROWTH = 0.75; // of the period

// Each change of the page costs the web engine a redraw whose price hardly depends on how small
// the change is, for as long as a recording or the buffer runs; 20 looks a second keep the easing
// smooth at this size with a third of the display's 60 redraws.
export const RING_LOOKS_PER_SECOND = 20;

// cubic-bezier(0, 0, 0.2, 1): the curve's progress at time x (0..1), its parameter found by
// bisection on the x polynomial.
export function easeOut(x: number): number {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  const along = (t: number, p1: number, p2: number) => 3 * (1 - t) * (1 - t) * t * p1 + 3 * (1 - t) * t * t * p2 + t * t * t;
  let low = 0;
  let high = 1;
  for (let i = 0; i < 30; i++) {
    const mid = (low + high) / 2;
    if (along(mid, 0, 0.2) < x) low = mid;
    else high = mid;
  }
  return along((low + high) / 2, 0, 1);
}

export interface RingLook {
  scale: number;
  opacity: number;
}

// The ring's look `ms` after its pulse began. With reduced motion it does not move: it keeps its
// full size and only fades.
export function ringAt(ms: number, periodSeconds: number, reducedMotion: boolean): RingLook {
  const phase = (((ms / 1000) % periodSeconds) + periodSeconds) % periodSeconds / periodSeconds;
  const progress = phase >= GROWTH ? 1 : easeOut(phase / GROWTH);
  return { scale: reducedMotion ? 2 : 1 + progress, opacity: RING_OPACITY * (1 - progress) };
}
