import { act, fireEvent, render, screen } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { ContextMenu, type MenuEntry } from "../../src/components/ContextMenu";
import { LAYER, useEscapeLayer } from "../../src/components/layers";
import { ModalDialog } from "../../src/components/ModalDialog";
import { SegmentedControl } from "../../src/components/SegmentedControl";
import { useNativeEvent } from "../../src/lib/useNativeEvent";
import { TextFieldContextMenu } from "../../src/main/TextFieldContextMenu";
import { installFake } from "../support/installFake";

const flush = () => act(async () => {});

describe("useNativeEvent", () => {
  function Listener({ onEvent }: { onEvent(p: unknown): void }) {
    useNativeEvent("recording-state", onEvent);
    return null;
  }

  it("delivers to the latest handler with one subscription, and unsubscribes on unmount", async () => {
    const fake = installFake({});
    const first = vi.fn();
    const second = vi.fn();
    const { rerender, unmount } = render(<Listener onEvent={first} />);
    await flush();
    rerender(<Listener onEvent={second} />);
    await flush();
    expect(fake.__listenerCount("recording-state")).toBe(1);
    fake.__emit("recording-state", { state: "recording" });
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledWith({ state: "recording" });
    unmount();
    expect(fake.__listenerCount("recording-state")).toBe(0);
  });

  it("removes a registration that is confirmed only after the unmount", async () => {
    const fake = installFake({});
    const { unmount } = render(<Listener onEvent={() => {}} />);
    unmount(); // before the listen promise has settled
    await flush();
    expect(fake.__listenerCount("recording-state")).toBe(0);
  });
});

describe("context menu", () => {
  it("runs an enabled entry and closes; a disabled entry does neither", () => {
    const run = vi.fn();
    const off = vi.fn();
    const onClose = vi.fn();
    const items: MenuEntry[] = [
      { key: "a", label: "Open", onClick: run },
      { key: "d", divider: true },
      { key: "b", label: "Delete", onClick: off, disabled: true, danger: true },
    ];
    render(<ContextMenu open x={10} y={10} items={items} onClose={onClose} />);
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    expect(off).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("menuitem", { name: "Open" }));
    expect(run).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes on a right-click or a scroll elsewhere", async () => {
    vi.useFakeTimers();
    const onClose = vi.fn();
    render(<ContextMenu open x={10} y={10} items={[{ key: "a", label: "A", onClick() {} }]} onClose={onClose} />);
    act(() => void vi.runAllTimers());
    vi.useRealTimers();
    fireEvent.contextMenu(document.body);
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.scroll(document.body);
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe("modal dialog focus", () => {
  function Host() {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button onClick={() => setOpen(true)}>opener</button>
        <ModalDialog open={open} onClose={() => setOpen(false)}>
          <input aria-label="first" />
          <button disabled>skipped</button>
          <button>last</button>
        </ModalDialog>
      </>
    );
  }

  it("cycles Tab within the box and gives focus back on close", async () => {
    render(<Host />);
    const opener = screen.getByRole("button", { name: "opener" });
    opener.focus();
    fireEvent.click(opener);
    await act(async () => void (await new Promise((r) => requestAnimationFrame(() => r(null)))));
    const first = screen.getByLabelText("first");
    const last = screen.getByRole("button", { name: "last" });
    expect(first).toHaveFocus();
    fireEvent.keyDown(window, { key: "Tab", shiftKey: true });
    expect(last).toHaveFocus();
    fireEvent.keyDown(window, { key: "Tab" });
    expect(first).toHaveFocus();
    fireEvent.keyDown(window, { key: "Escape" });
    await flush();
    expect(opener).toHaveFocus();
  });
});

describe("Escape", () => {
  function DialogWithMenu({ onDialogClose }: { onDialogClose(): void }) {
    const [menu, setMenu] = useState(true);
    return (
      <>
        <ModalDialog open onClose={onDialogClose}>
          <input aria-label="title" />
          <textarea aria-label="description" />
          <button>Cancel</button>
        </ModalDialog>
        <ContextMenu open={menu} x={5} y={5} items={[{ key: "a", label: "Paste", onClick() {} }]} onClose={() => setMenu(false)} />
      </>
    );
  }

  it.each(["title", "description", "Cancel"])("closes a menu over a dialog alone, then the dialog, with the focus on %s", async (name) => {
    const onDialogClose = vi.fn();
    render(<DialogWithMenu onDialogClose={onDialogClose} />);
    const control = name === "Cancel" ? screen.getByRole("button", { name }) : screen.getByLabelText(name);
    control.focus();
    fireEvent.keyDown(control, { key: "Escape" });
    await flush();
    expect(screen.queryByRole("menu")).toBeNull();
    expect(onDialogClose).not.toHaveBeenCalled();
    fireEvent.keyDown(control, { key: "Escape" });
    expect(onDialogClose).toHaveBeenCalledTimes(1);
  });

  it("goes to the dialog in front, not to the editor opened behind it later", () => {
    const editorEscape = vi.fn();
    const dialogClose = vi.fn();
    function Editor() {
      useEscapeLayer(true, editorEscape, LAYER.editor);
      return null;
    }
    const { rerender } = render(<ModalDialog open onClose={dialogClose}>x</ModalDialog>);
    rerender(
      <>
        <ModalDialog open onClose={dialogClose}>
          x
        </ModalDialog>
        <Editor />
      </>,
    );
    fireEvent.keyDown(window, { key: "Escape" });
    expect(dialogClose).toHaveBeenCalledTimes(1);
    expect(editorEscape).not.toHaveBeenCalled();
  });

  it("is not taken by a menu that is still fading out, whose entries no longer run", async () => {
    MotionGlobalConfig.skipAnimations = false;
    try {
      const run = vi.fn();
      const dialogClose = vi.fn();
      const items: MenuEntry[] = [{ key: "a", label: "Edit", onClick: run }];
      const { rerender } = render(
        <>
          <ModalDialog open onClose={dialogClose}>
            x
          </ModalDialog>
          <ContextMenu open x={5} y={5} items={items} onClose={() => {}} />
        </>,
      );
      rerender(
        <>
          <ModalDialog open onClose={dialogClose}>
            x
          </ModalDialog>
          <ContextMenu open={false} x={5} y={5} items={items} onClose={() => {}} />
        </>,
      );
      fireEvent.click(screen.getByRole("menuitem", { name: "Edit" }));
      expect(run).not.toHaveBeenCalled();
      fireEvent.keyDown(window, { key: "Escape" });
      expect(dialogClose).toHaveBeenCalledTimes(1);
    } finally {
      MotionGlobalConfig.skipAnimations = true;
    }
  });
});

describe("segmented control", () => {
  it("capitalises labels and reports a click even on the selected option", () => {
    const onChange = vi.fn();
    render(<SegmentedControl options={["private", "unlisted"]} value="unlisted" onChange={onChange} />);
    fireEvent.click(screen.getByRole("radio", { name: "Unlisted" }));
    expect(onChange).toHaveBeenCalledWith("unlisted");
    expect(screen.getByRole("radio", { name: "Private" })).toHaveAttribute("aria-checked", "false");
  });
});

describe("text-field menu", () => {
  it("disables Cut and Copy without a selection and pastes at the caret as typed input", async () => {
    Object.defineProperty(navigator, "clipboard", { value: { readText: vi.fn().mockResolvedValue("XY") }, configurable: true });
    const typed = vi.fn();
    render(
      <>
        <input aria-label="field" defaultValue="abcd" onInput={(e) => typed((e.target as HTMLInputElement).value)} />
        <TextFieldContextMenu />
      </>,
    );
    const field = screen.getByLabelText("field") as HTMLInputElement;
    field.setSelectionRange(2, 2);
    fireEvent.contextMenu(field, { clientX: 5, clientY: 5 });
    expect(await screen.findByRole("menuitem", { name: "Cut" })).toHaveAttribute("aria-disabled", "true");
    expect(screen.getByRole("menuitem", { name: "Copy" })).toHaveAttribute("aria-disabled", "true");
    fireEvent.click(screen.getByRole("menuitem", { name: "Paste" }));
    await flush();
    expect(field.value).toBe("abXYcd");
    expect(field.selectionStart).toBe(4);
    expect(typed).toHaveBeenCalledWith("abXYcd");
  });

  it("opens nothing on a right-click outside text fields", async () => {
    render(
      <>
        <p>plain</p>
        <TextFieldContextMenu />
      </>,
    );
    fireEvent.contextMenu(screen.getByText("plain"));
    await flush();
    expect(screen.queryByRole("menu")).toBeNull();
  });
});
