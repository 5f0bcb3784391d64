import type { ReactNode } from "react";
import { ASPECTS, overlayEntries, RESOLUTIONS, SPEEDS, type Edits, type OverlayRef, type RectOverlay, type TextOverlay } from "./editorModel";
import { ColorPicker, FontPicker } from "./pickers";

export function EditorPanel({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="rounded-xl bg-white/[0.03] p-3 ring-1 ring-white/[0.06]" aria-label={title}>
      <h3 className="mb-2 text-[10px] font-semibold tracking-[0.14em] text-neutral-500 uppercase">{title}</h3>
      {children}
    </section>
  );
}

export function ChipButton({ active, children, ...rest }: React.ButtonHTMLAttributes<HTMLButtonElement> & { active?: boolean }) {
  return (
    <button
      type="button"
      aria-pressed={active}
      className={`rounded-full px-2.5 py-1 text-xs font-medium disabled:opacity-40 ${active ? "accent-fill" : "bg-white/[0.06] text-neutral-200 hover:bg-white/10"}`}
      {...rest}
    >
      {children}
    </button>
  );
}

interface Props {
  isVideo: boolean;
  edits: Edits;
  cropMode: boolean;
  selection: OverlayRef | null;
  set(patch: Partial<Edits>): void;
  setCropMode(on: boolean): void;
  addText(): void;
  addRect(): void;
  setText(i: number, t: Partial<TextOverlay>): void;
  setRect(i: number, r: Partial<RectOverlay>): void;
  removeText(i: number): void;
  removeRect(i: number): void;
  select(s: OverlayRef): void;
}

const ASPECT_LABEL: Record<string, string> = { source: "Original" };
const RES_LABEL = (r: number) => (r === 0 ? "Source" : `${r}p`);

export function EditorPanels(p: Props) {
  const e = p.edits;
  return (
    <div className="flex flex-col gap-3">
      <EditorPanel title="Crop & Transform">
        <div className="flex flex-wrap gap-1.5">
          <ChipButton active={p.cropMode} onClick={() => p.setCropMode(!p.cropMode)}>
            {p.cropMode ? "Cropping..." : "Crop"}
          </ChipButton>
          {e.cropBox && (
            <ChipButton
              onClick={() => {
                p.set({ cropBox: null });
                p.setCropMode(false);
              }}
            >
              Clear
            </ChipButton>
          )}
          <ChipButton onClick={() => p.set({ rotation: (e.rotation + 90) % 360 })}>Rotate</ChipButton>
          <ChipButton active={e.flipH} onClick={() => p.set({ flipH: !e.flipH })}>
            Flip H
          </ChipButton>
          <ChipButton active={e.flipV} onClick={() => p.set({ flipV: !e.flipV })}>
            Flip V
          </ChipButton>
        </div>
      </EditorPanel>
      {p.isVideo && (
        <EditorPanel title="Speed">
          <div className="flex flex-wrap gap-1.5">
            {SPEEDS.map((s) => (
              <ChipButton key={s} active={e.speed === s} onClick={() => p.set({ speed: s })}>
                {s}x
              </ChipButton>
            ))}
          </div>
        </EditorPanel>
      )}
      {p.isVideo && (
        <EditorPanel title="Audio">
          <div className="flex items-center gap-2">
            <ChipButton active={e.muted} onClick={() => p.set({ muted: !e.muted })}>
              {e.muted ? "Muted" : "Mute"}
            </ChipButton>
            <input
              type="range"
              aria-label="Volume"
              min={0}
              max={2}
              step={0.05}
              value={e.volume}
              disabled={e.muted}
              onChange={(ev) => p.set({ volume: Number(ev.target.value) })}
              className="min-w-0 flex-1"
            />
          </div>
        </EditorPanel>
      )}
      <EditorPanel title="Aspect & Resolution">
        <div className="flex flex-wrap gap-1.5">
          {ASPECTS.map((a) => (
            <ChipButton key={a} active={e.aspect === a} onClick={() => p.set({ aspect: a })}>
              {ASPECT_LABEL[a] ?? a}
            </ChipButton>
          ))}
        </div>
        <div className="mt-2 flex flex-wrap gap-1.5">
          {RESOLUTIONS.map((r) => (
            <ChipButton key={r} active={e.resolution === r} onClick={() => p.set({ resolution: r })}>
              {RES_LABEL(r)}
            </ChipButton>
          ))}
        </div>
      </EditorPanel>
      <EditorPanel title="Text & Shapes">
        <div className="flex gap-1.5">
          <ChipButton onClick={p.addText}>+ Add text</ChipButton>
          <ChipButton onClick={p.addRect}>+ Add rectangle</ChipButton>
        </div>
        <div className="mt-2 flex flex-col gap-2">
          {overlayEntries(e.texts, e.rects).map((ref) => {
            const selected = p.selection?.kind === ref.kind && p.selection.index === ref.index;
            const cls = `rounded-lg p-2 ${selected ? "bg-white/[0.08] ring-1 ring-blue-500/60" : "bg-white/[0.02]"}`;
            if (ref.kind === "text") {
              const t = e.texts[ref.index];
              return (
                <div key={`t${ref.index}`} className={cls} data-testid="text-entry" onMouseDown={() => p.select(ref)}>
                  <div className="flex items-center gap-1.5">
                    <input
                      aria-label="Text"
                      value={t.text}
                      onChange={(ev) => p.setText(ref.index, { text: ev.target.value })}
                      className="min-w-0 flex-1 rounded-md bg-white/[0.06] px-2 py-1 text-xs text-white outline-none"
                    />
                    <ColorPicker value={t.color} onChange={(c) => p.setText(ref.index, { color: c })} />
                    <FontPicker value={t.font} onChange={(f) => p.setText(ref.index, { font: f })} />
                    <button type="button" aria-label="Remove text" className="text-xs text-neutral-400 hover:text-white" onClick={() => p.removeText(ref.index)}>
                      ✕
                    </button>
                  </div>
                  <SliderRow label="Size" min={16} max={120} step={1} value={t.size} onChange={(v) => p.setText(ref.index, { size: v })} />
                </div>
              );
            }
            const r = e.rects[ref.index];
            return (
              <div key={`r${ref.index}`} className={cls} data-testid="rect-entry" onMouseDown={() => p.select(ref)}>
                <div className="flex items-center gap-1.5">
                  <span className="flex-1 text-xs text-neutral-300">Rectangle</span>
                  <ColorPicker value={r.color} onChange={(c) => p.setRect(ref.index, { color: c })} />
                  <button type="button" aria-label="Remove rectangle" className="text-xs text-neutral-400 hover:text-white" onClick={() => p.removeRect(ref.index)}>
                    ✕
                  </button>
                </div>
                <SliderRow label="Opacity" min={0.1} max={1} step={0.05} value={r.opacity} onChange={(v) => p.setRect(ref.index, { opacity: v })} />
              </div>
            );
          })}
        </div>
      </EditorPanel>
      {p.isVideo && (
        <EditorPanel title="Export">
          <div className="flex gap-1.5">
            <ChipButton active={e.format === "mp4"} onClick={() => p.set({ format: "mp4" })}>
              MP4
            </ChipButton>
            <ChipButton active={e.format === "gif"} onClick={() => p.set({ format: "gif" })}>
              GIF
            </ChipButton>
          </div>
          {e.format === "mp4" && (
            <div className="mt-2 flex items-center gap-2 text-[11px] text-neutral-500">
              Quality <span>Low</span>
              <input
                type="range"
                aria-label="Quality"
                min={18}
                max={32}
                step={1}
                value={50 - e.crf}
                onChange={(ev) => p.set({ crf: 50 - Number(ev.target.value) })}
                className="min-w-0 flex-1"
              />
              <span>High</span>
            </div>
          )}
        </EditorPanel>
      )}
    </div>
  );
}

// A labelled range input under an overlay's entry.
function SliderRow(props: { label: string; min: number; max: number; step: number; value: number; onChange: (value: number) => void }) {
  return (
    <label className="mt-1.5 flex items-center gap-2 text-[11px] text-neutral-500">
      {props.label}
      <input
        type="range"
        aria-label={props.label}
        min={props.min}
        max={props.max}
        step={props.step}
        value={props.value}
        onChange={(ev) => props.onChange(Number(ev.target.value))}
        className="min-w-0 flex-1"
      />
    </label>
  );
}
