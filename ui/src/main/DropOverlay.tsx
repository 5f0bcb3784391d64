import { AnimatePresence, motion } from "motion/react";
import { Icon, icons } from "../components/icons";

export function DropOverlay({ shown }: { shown: boolean }) {
  return (
    <AnimatePresence>
      {shown && (
        <motion.div
          data-testid="drop-overlay"
          className="pointer-events-none fixed inset-0 z-50 flex items-center justify-center"
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={{ duration: 0.15 }}
        >
          <div className="flex flex-col items-center gap-2 rounded-3xl border-2 border-dashed border-white/30 bg-black/70 px-12 py-10 backdrop-blur-md">
            <Icon d={icons.download} size={32} className="text-white" />
            <span className="text-base font-bold text-white">Drop to upload</span>
            <span className="text-xs text-neutral-400">Up to 9 files upload as one album</span>
          </div>
        </motion.div>
      )}
    </AnimatePresence>
  );
}
