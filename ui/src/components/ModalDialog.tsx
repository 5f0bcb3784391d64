import { AnimatePresence, motion, useIsPresent } from "motion/react";
import { useRef, type ReactNode } from "react";
import { LAYER, useEscapeLayer, useFocusTrap } from "./layers";

interface Props {
  open: boolean;
  onClose(): void;
  children: ReactNode;
  className?: string;
  label?: string;
}

export function ModalDialog(props: Props) {
  return <AnimatePresence>{props.open && <DialogLayer {...props} />}</AnimatePresence>;
}

function DialogLayer({ onClose, children, className = "", label }: Props) {
  const box = useRef<HTMLDivElement>(null);
  // A closed dialog still fades out; meanwhile it takes no key, no focus and no click, which
  // belong to whatever is in front of the user by then.
  const present = useIsPresent();
  useEscapeLayer(present, onClose, LAYER.dialog);
  useFocusTrap(present, box);
  return (
    <motion.div
      className="no-drag fixed inset-0 z-40 flex items-center justify-center bg-black/70 backdrop-blur-sm"
      style={{ pointerEvents: present ? undefined : "none" }}
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      exit={{ opacity: 0 }}
      transition={{ duration: 0.2 }}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <motion.div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        className={`rounded-3xl bg-raised p-6 shadow-2xl ring-1 ring-white/10 ${className}`}
        initial={{ opacity: 0, scale: 0.92, y: 20 }}
        animate={{ opacity: 1, scale: 1, y: 0 }}
        exit={{ opacity: 0, scale: 0.92, y: 20 }}
        transition={{ type: "spring", stiffness: 350, damping: 30 }}
      >
        {children}
      </motion.div>
    </motion.div>
  );
}
