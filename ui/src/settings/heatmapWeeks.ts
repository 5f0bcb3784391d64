// The usage heatmap's cells: a year of days up to today in whole weeks from a Sunday, each
// with its upload count and a level from its bytes against the biggest day.
import { formatBytes } from "./accountFigures";

export function heatmapLevel(bytes: number, biggest: number | null | undefined): number {
  if (!(bytes > 0) || !biggest) return 0;
  const r = bytes / biggest;
  if (r <= 0.1) return 1;
  if (r <= 0.3) return 2;
  if (r <= 0.6) return 3;
  return 4;
}

export interface UsageDay {
  day: string;
  bytes: number;
  count: number;
}

export interface HeatCell {
  date: Date;
  key: string;
  bytes: number;
  count: number;
  level: number;
}

const pad = (n: number) => String(n).padStart(2, "0");
export const localDayKey = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

export function buildHeatmapWeeks(history: UsageDay[], biggest: number | null | undefined, now = new Date()): HeatCell[][] {
  const byDay = new Map(history.map((h) => [h.day, h]));
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const first = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 370);
  first.setDate(first.getDate() - first.getDay());
  const cells: HeatCell[] = [];
  for (let d = new Date(first); d <= today; d = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1)) {
    const key = localDayKey(d);
    const h = byDay.get(key);
    const bytes = h?.bytes ?? 0;
    cells.push({ date: d, key, bytes, count: h?.count ?? 0, level: heatmapLevel(bytes, biggest) });
  }
  const weeks: HeatCell[][] = [];
  for (let i = 0; i < cells.length; i += 7) weeks.push(cells.slice(i, i + 7));
  return weeks;
}

export function heatTooltip(c: HeatCell): string {
  const date = c.date.toLocaleDateString("pt-BR", { day: "2-digit", month: "2-digit", year: "numeric" });
  if (!c.count) return date;
  return `${date} · ${c.count} envio${c.count === 1 ? "" : "s"} · ${formatBytes(c.bytes)}`;
}
