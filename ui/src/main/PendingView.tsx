// Stand-in for the views that are not built yet (gallery, local files, settings, clip editor).
export function PendingView({ title }: { title: string }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 text-center">
      <h1 className="text-xl font-bold text-white">{title}</h1>
      <p className="text-sm text-neutral-500">This part of Zorvo is not available yet.</p>
    </div>
  );
}
