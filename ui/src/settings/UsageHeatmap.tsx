// A year of uploads as a grid of days, one column a week, shaded by the accent colour.
import { buildHeatmapWeeks, heatTooltip, type UsageDay } from "./heatmapWeeks";

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const LEVEL_OPACITY = [0, 0.35, 0.55, 0.75, 1];
const DAY_LABELS = ["", "Mon", "", "Wed", "", "Fri", ""];

export function UsageHeatmap({ history, biggest }: { history: UsageDay[]; biggest: number | null }) {
  const weeks = buildHeatmapWeeks(history, biggest);
  return (
    <div className="inline-flex flex-col gap-1" data-testid="heatmap">
      <div className="flex gap-[3px] pl-6 text-[10px] text-neutral-500">
        {weeks.map((w, i) => {
          const m = w[0].date.getMonth();
          const label = i === 0 || weeks[i - 1][0].date.getMonth() !== m ? MONTHS[m] : "";
          return (
            <span key={i} className="w-[11px] overflow-visible whitespace-nowrap">
              {label}
            </span>
          );
        })}
      </div>
      <div className="flex">
        <div className="flex w-6 flex-col gap-[3px] text-[9px] leading-[11px] text-neutral-500">
          {DAY_LABELS.map((d, i) => (
            <span key={i} className="h-[11px]">
              {d}
            </span>
          ))}
        </div>
        <div className="flex gap-[3px]">
          {weeks.map((w, i) => (
            <div key={i} className="flex flex-col gap-[3px]">
              {w.map((c) => (
                <div
                  key={c.key}
                  title={heatTooltip(c)}
                  data-level={c.level}
                  className="h-[11px] w-[11px] rounded-[2px]"
                  style={{
                    background: c.level ? `rgba(var(--accent-rgb), ${LEVEL_OPACITY[c.level]})` : "rgba(255,255,255,0.04)",
                  }}
                />
              ))}
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
