import { ActionButton } from "./ActionButton";
import { ModalDialog } from "./ModalDialog";

interface Props {
  open: boolean;
  title: string;
  message: string;
  confirmLabel?: string;
  danger?: boolean;
  busy?: boolean;
  onConfirm(): void;
  onClose(): void;
}

export function ConfirmDialog({ open, title, message, confirmLabel = "Confirm", danger, busy = false, onConfirm, onClose }: Props) {
  const close = () => {
    if (!busy) onClose();
  };
  return (
    <ModalDialog open={open} onClose={close} label={title} className="w-[400px] max-w-[92vw]">
      <h2 className="text-lg font-bold text-white">{title}</h2>
      <p className="mt-2 text-sm text-neutral-400">{message}</p>
      <div className="mt-6 flex justify-end gap-2">
        <ActionButton className="bg-white/5 text-neutral-200" disabled={busy} onClick={close}>
          Cancel
        </ActionButton>
        <ActionButton
          busy={busy}
          onClick={onConfirm}
          className={danger ? "bg-red-500 text-white hover:bg-red-600" : "accent-fill accent-fill-hover"}
        >
          {confirmLabel}
        </ActionButton>
      </div>
    </ModalDialog>
  );
}
