export function CharacterCounter({ value, max }: { value?: string | null; max: number }) {
  const n = (value ?? "").length;
  return (
    <span className={`text-[11px] tabular-nums ${n >= max ? "text-red-500" : "text-neutral-500"}`}>
      {n}/{max}
    </span>
  );
}
