import { useEffect, useState } from "react";
import { ContextMenu, type MenuEntry } from "../components/ContextMenu";
import { icons } from "../components/icons";

type Field = HTMLInputElement | HTMLTextAreaElement;

function isTextField(el: Element): el is Field {
  if (el instanceof HTMLTextAreaElement) return true;
  return el instanceof HTMLInputElement && !["checkbox", "radio", "range", "button", "submit", "color", "file"].includes(el.type);
}

function hasSelection(el: HTMLElement): boolean {
  if (isTextField(el)) {
    try {
      return el.selectionStart !== el.selectionEnd;
    } catch {
      return false; // inputs without selection support (e.g. email) report none
    }
  }
  return !(window.getSelection()?.isCollapsed ?? true);
}

async function pasteInto(el: HTMLElement): Promise<void> {
  if (!isTextField(el)) {
    el.focus();
    document.execCommand("paste");
    return;
  }
  el.focus();
  let text: string;
  try {
    text = await navigator.clipboard.readText();
  } catch {
    text = "";
  }
  if (!text) return;
  const start = el.selectionStart ?? el.value.length;
  const end = el.selectionEnd ?? el.value.length;
  el.setRangeText(text, start, end, "end");
  el.dispatchEvent(new Event("input", { bubbles: true }));
}

function selectAll(el: HTMLElement): void {
  el.focus();
  if (isTextField(el)) el.select();
  else {
    const range = document.createRange();
    range.selectNodeContents(el);
    const sel = window.getSelection();
    sel?.removeAllRanges();
    sel?.addRange(range);
  }
}

/** Suppresses the web view's menu everywhere and offers Cut/Copy/Paste/Select All on text fields. */
export function TextFieldContextMenu() {
  const [menu, setMenu] = useState<{ x: number; y: number; target: HTMLElement; selected: boolean } | null>(null);
  useEffect(() => {
    const onContext = (e: MouseEvent) => {
      e.preventDefault();
      const target = e.target instanceof Element ? e.target.closest<HTMLElement>("input, textarea, [contenteditable]") : null;
      if (!target || (target.isContentEditable === false && !isTextField(target))) return;
      setMenu({ x: e.clientX, y: e.clientY, target, selected: hasSelection(target) });
    };
    window.addEventListener("contextmenu", onContext);
    return () => window.removeEventListener("contextmenu", onContext);
  }, []);
  const t = menu?.target;
  const items: MenuEntry[] = [
    { key: "cut", label: "Cut", icon: icons.cut, disabled: !menu?.selected, onClick: () => (t?.focus(), document.execCommand("cut")) },
    { key: "copy", label: "Copy", icon: icons.copy, disabled: !menu?.selected, onClick: () => (t?.focus(), document.execCommand("copy")) },
    { key: "paste", label: "Paste", icon: icons.paste, onClick: () => t && void pasteInto(t) },
    { key: "div", divider: true },
    { key: "all", label: "Select All", icon: icons.selectAll, onClick: () => t && selectAll(t) },
  ];
  return <ContextMenu open={!!menu} x={menu?.x ?? 0} y={menu?.y ?? 0} items={items} onClose={() => setMenu(null)} />;
}
