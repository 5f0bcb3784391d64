import toast from "react-hot-toast";

const ownStyle = {
  background: "#141414",
  color: "#ededed",
  border: "1px solid rgba(255,255,255,0.08)",
  borderRadius: "1rem",
  fontSize: "0.875rem",
};

// Toast texts are plain strings, which react-hot-toast renders as text: server messages can
// never inject markup here.
export function showSuccessToast(text: string): void {
  toast.success(String(text), { style: ownStyle, iconTheme: { primary: "#22c55e", secondary: "#141414" } });
}

export function showErrorToast(text: string): void {
  toast.error(String(text), { style: ownStyle, iconTheme: { primary: "#ef4444", secondary: "#141414" } });
}

export function showLoadingToast(text: string, id: string): void {
  toast.loading(text, { id });
}

export function dismissToast(id: string): void {
  toast.dismiss(id);
}
