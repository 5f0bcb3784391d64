import { ToastIcon, type Toast } from "react-hot-toast";

// Each finished notice's mark: the colour of its disc and the stroke drawn across it, on a 20-unit square.
const MARKS = {
  success: { colour: "var(--color-success)", stroke: "M5.5 10.5l3 3 6-6.5" },
  error: { colour: "var(--color-danger)", stroke: "M7 7l6 6M13 7l-6 6" },
} as const;
const MARK_SIZE = 20;

/**
 * A notice's icon. A done or failed notice shows a check or a cross on a disc that grows in once and
 * then stands still: a notice stays for seconds, and anything animating in it all that time has the
 * web process paint the window every frame. A notice still in progress keeps the toast library's
 * spinner, which goes when the notice turns into its outcome.
 */
export function NoticeIcon({ toast }: { toast: Toast }) {
  if (toast.icon !== undefined || (toast.type !== "success" && toast.type !== "error")) {
    return <ToastIcon toast={toast} />;
  }
  const mark = MARKS[toast.type];
  return (
    <svg
      viewBox={`0 0 ${MARK_SIZE} ${MARK_SIZE}`}
      width={MARK_SIZE}
      height={MARK_SIZE}
      aria-hidden="true"
      className="shrink-0 animate-notice-mark"
    >
      <circle cx={MARK_SIZE / 2} cy={MARK_SIZE / 2} r={MARK_SIZE / 2} style={{ fill: mark.colour }} />
      <path
        d={mark.stroke}
        style={{ fill: "none", stroke: "var(--color-toast)", strokeWidth: 2, strokeLinecap: "round", strokeLinejoin: "round" }}
      />
    </svg>
  );
}
