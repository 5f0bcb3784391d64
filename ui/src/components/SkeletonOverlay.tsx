export function SkeletonOverlay({ className = "" }: { className?: string }) {
  return <div aria-hidden="true" className={`skeleton-shimmer absolute inset-0 ${className}`} />;
}
