import { motion } from "motion/react";
import { Logo } from "../components/icons";

export function LoadingScreen() {
  return (
    <motion.div
      key="loading"
      data-testid="loading"
      className="fixed inset-0 flex items-center justify-center bg-surface-0"
      exit={{ opacity: 0 }}
      transition={{ duration: 0.2 }}
    >
      <Logo height={32} className="animate-breathe text-white/20" />
    </motion.div>
  );
}
