/** A placeholder's shimmer; `still` stops it where nobody sees it, so that it costs no frames. */
export function SkeletonOverlay({ className = "", still = false }: { className?: string; still?: boolean }) {
  return (
    <div
      aria-hidden="true"
      data-still={still || undefined}
      className={`skeleton-shimmer absolute inset-0 ${className}`}
      style={still ? { animation: "none" } : undefined}
    />
  );
}
