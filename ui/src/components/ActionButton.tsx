import { motion, type HTMLMotionProps } from "motion/react";
import type { ReactNode } from "react";

type Props = Omit<HTMLMotionProps<"button">, "children"> & {
  children?: ReactNode;
  busy?: boolean;
};

const spring = { type: "spring", stiffness: 500, damping: 28 } as const;

export function ActionButton({ children, className = "", busy = false, disabled, type = "button", ...rest }: Props) {
  const off = !!disabled || busy;
  return (
    <motion.button
      type={type}
      disabled={off}
      aria-busy={busy || undefined}
      whileTap={off ? undefined : { scale: 0.94 }}
      whileHover={off ? undefined : { y: -1, boxShadow: "0 4px 20px rgba(0,0,0,0.3)" }}
      transition={spring}
      className={`no-drag rounded-2xl px-4 py-2 text-sm font-medium outline-none focus-visible:outline-2 focus-visible:outline-white/30 disabled:opacity-40 ${className}`}
      {...rest}
    >
      {children}
    </motion.button>
  );
}
