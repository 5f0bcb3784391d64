import { Icon, icons } from "./icons";

// The "⋯" button on a media card's hover bar: opens the card's menu where it was clicked, without
// the click also opening the card.
export function CardMoreButton({ onMenu }: { onMenu: (x: number, y: number) => void }) {
  return (
    <button
      type="button"
      title="More"
      aria-label="More"
      className="flex h-6 w-6 items-center justify-center rounded-full bg-white/10 text-white hover:bg-white/20"
      onClick={(e) => {
        e.stopPropagation();
        onMenu(e.clientX, e.clientY);
      }}
    >
      <Icon d={icons.dots} size={14} strokeWidth={3} />
    </button>
  );
}
