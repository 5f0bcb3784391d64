import type { ReactNode } from "react";
import { ClampedText } from "../components/ClampedText";
import { Icon } from "../components/icons";

/** Title, subtitle and the action at the right, shared by the gallery and local files views. */
export function ViewHeader({ title, subtitle, children }: { title: string; subtitle: string; children?: ReactNode }) {
  return (
    <div className="mb-5 flex items-end justify-between gap-4">
      <div>
        <h1 className="text-xl font-bold text-white">{title}</h1>
        <p className="mt-0.5 text-sm text-neutral-500">{subtitle}</p>
      </div>
      {children}
    </div>
  );
}

/** The framed icon with a line of text, centred in the free space. */
export function FramedMessage({ icon, text }: { icon: string; text: string }) {
  return (
    <div className="flex h-full flex-col items-center justify-center pb-10">
      <div className="flex h-12 w-12 items-center justify-center rounded-xl bg-white/[0.04] text-neutral-500 ring-1 ring-white/[0.06]">
        <Icon d={icon} size={20} />
      </div>
      <ClampedText text={text} lines={4} className="mt-4 max-w-full text-center text-sm text-neutral-500" />
    </div>
  );
}
