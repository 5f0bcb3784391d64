import { useLayoutEffect, useRef, useState, type CSSProperties } from "react";

interface Props {
  text: string;
  /** The most lines shown; the rest is cut with an ellipsis. */
  lines: number;
  className?: string;
  "data-testid"?: string;
}

const oneLine: CSSProperties = { display: "block", overflow: "hidden", whiteSpace: "nowrap", textOverflow: "ellipsis" };
const clamp = (lines: number): CSSProperties => ({
  display: "-webkit-box",
  WebkitBoxOrient: "vertical",
  WebkitLineClamp: lines,
  overflow: "hidden",
  overflowWrap: "anywhere",
  whiteSpace: "pre-line",
});

/**
 * A text from the service or of an error, which may run to pages (a proxy's whole HTML answer):
 * shown in a few lines at most. The whole text stays in the element, so it can be selected and
 * copied, and once it is cut it is also the element's tooltip.
 */
export function ClampedText({ text, lines, className = "", "data-testid": testId }: Props) {
  const ref = useRef<HTMLSpanElement>(null);
  const [cut, setCut] = useState(false);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => setCut(element.scrollHeight > element.clientHeight + 1 || element.scrollWidth > element.clientWidth + 1);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [text, lines]);
  return (
    <span
      ref={ref}
      data-testid={testId}
      title={cut ? text : undefined}
      className={`min-w-0 select-text ${className}`}
      style={lines === 1 ? oneLine : clamp(lines)}
    >
      {text}
    </span>
  );
}
