import { useMemo } from "react";
import { ambientMix, findTheme, parseRgb } from "../lib/accentThemes";
import { authStore } from "../lib/stores";

export function ambientGradients(theme: string | null | undefined): string {
  const [r, g, b] = parseRgb(findTheme(theme).rgb);
  const [r2, g2, b2] = ambientMix([r, g, b]);
  return (
    `radial-gradient(75% 90% at -8% 45%, rgba(${r}, ${g}, ${b}, 0.19), transparent 52%), ` +
    `radial-gradient(75% 90% at 108% 55%, rgba(${r2}, ${g2}, ${b2}, 0.17), transparent 52%)`
  );
}

export function AmbientBackground() {
  const theme = authStore((s) => s.account?.theme ?? null);
  const image = useMemo(() => ambientGradients(theme), [theme]);
  return (
    <div
      aria-hidden="true"
      className="pointer-events-none absolute inset-0"
      style={{ backgroundColor: "var(--color-surface-0)", backgroundImage: image, backgroundRepeat: "no-repeat" }}
    />
  );
}
