import toast from "react-hot-toast";

const ownStyle = {
  background: "var(--color-toast)",
  color: "var(--color-toast-text)",
  border: "1px solid rgba(255,255,255,0.08)",
  borderRadius: "1rem",
  fontSize: "0.875rem",
};

// Toast texts are plain strings, which react-hot-toast renders as text: server messages can
// never inject markup here. A toast given an id takes the place of the one showing under that id.
export function showSuccessToast(text: string, id?: string): void {
  toast.success(String(text), { id, style: ownStyle });
}

export function showErrorToast(text: string, id?: string): void {
  toast.error(String(text), { id, style: ownStyle });
}

export function showLoadingToast(text: string, id: string): void {
  toast.loading(text, { id });
}

export function dismissToast(id: string): void {
  toast.dismiss(id);
}
