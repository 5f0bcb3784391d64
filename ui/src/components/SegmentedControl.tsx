import { motion } from "motion/react";
import { useId } from "react";

interface Props<T extends string> {
  options: readonly T[];
  value: T;
  onChange(value: T): void;
  className?: string;
  label?: string;
}

const capitalise = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

export function SegmentedControl<T extends string>({ options, value, onChange, className = "", label }: Props<T>) {
  const id = useId();
  return (
    <div role="radiogroup" aria-label={label} className={`no-drag flex rounded-full bg-white/[0.04] p-1 ring-1 ring-white/[0.06] ${className}`}>
      {options.map((option) => {
        const selected = option === value;
        return (
          <button
            key={option}
            type="button"
            role="radio"
            aria-checked={selected}
            onClick={() => onChange(option)}
            className={`relative flex-1 rounded-full px-3 py-1.5 text-xs font-medium outline-none transition-colors focus-visible:outline-3 focus-visible:outline-white/30 ${
              selected ? "text-white" : "text-neutral-500 hover:text-neutral-300"
            }`}
          >
            {selected && (
              <motion.span
                layoutId={`segment-${id}`}
                className="absolute inset-0 rounded-full bg-white/10"
                transition={{ type: "spring", stiffness: 450, damping: 30 }}
              />
            )}
            <span className="relative">{capitalise(option)}</span>
          </button>
        );
      })}
    </div>
  );
}
