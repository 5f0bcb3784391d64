// The account card's figures: bytes, the weekly quota and the time until it resets.

/** Percentage of the weekly quota used, 0 without a quota. */
export function quotaPercent(used: number | null | undefined, quota: number | null | undefined): number {
  if (!quota) return 0;
  return Math.min(100, Math.round(((used ?? 0) / quota) * 100));
}

export function formatBytes(n: number | null | undefined): string {
  if (n == null || !(n > 0)) return "0 B";
  const units = ["B", "KB", "MB", "GB", "TB"];
  const i = Math.min(4, Math.floor(Math.log(n) / Math.log(1024)));
  return `${(n / 1024 ** i).toFixed(2)} ${units[i]}`;
}

export function formatResetsIn(s: number | null | undefined): string | null {
  if (s == null || !(s > 0)) return null;
  const d = Math.floor(s / 86400);
  const h = Math.floor((s % 86400) / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (d > 0) return `${d}d ${h}h`;
  if (h > 0) return `${h}h ${m}m`;
  return `${Math.max(1, m)}m`;
}
