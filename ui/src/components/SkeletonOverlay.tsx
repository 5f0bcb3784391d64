/** A placeholder's shimmer, while what it stands for is on its way. */
export function SkeletonOverlay({ className = "" }: { className?: string }) {
  return <div aria-hidden="true" className={`skeleton-shimmer absolute inset-0 ${className}`} />;
}
