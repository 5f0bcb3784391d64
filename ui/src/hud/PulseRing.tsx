import { useReducedMotionConfig } from "motion/react";
import { useEffect, useRef } from "react";
import { RING_LOOKS_PER_SECOND, RING_OPACITY, ringAt } from "./ringLook";

// The status dot's pulsing ring, given a new look RING_LOOKS_PER_SECOND times a second while it
// grows and none while it rests: each look is a redraw of the page, which runs for as long as a
// recording or the replay buffer does.
export function PulseRing({ color, period }: { color: string; period: number }) {
  const ring = useRef<HTMLSpanElement>(null);
  const reducedMotion = useReducedMotionConfig() === true;

  useEffect(() => {
    const element = ring.current;
    if (!element) return;
    const started = performance.now();
    let shown = "";
    const draw = () => {
      const { scale, opacity } = ringAt(performance.now() - started, period, reducedMotion);
      const look = `${scale}|${opacity}`;
      if (look === shown) return;
      shown = look;
      element.style.transform = `scale(${scale})`;
      element.style.opacity = String(opacity);
    };
    draw();
    const tick = setInterval(draw, 1000 / RING_LOOKS_PER_SECOND);
    return () => clearInterval(tick);
  }, [period, reducedMotion]);

  return (
    <span
      ref={ring}
      data-testid="pulse-ring"
      className="absolute inline-flex h-full w-full rounded-full"
      style={{ background: color, opacity: RING_OPACITY }}
    />
  );
}
