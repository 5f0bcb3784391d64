import { motion } from "motion/react";
import { Icon, icons } from "../components/icons";
import { planLabel } from "../lib/format";
import { authStore } from "../lib/stores";
import type { View } from "./views";

const items: { view: View; label: string; icon: string }[] = [
  { view: "home", label: "Upload", icon: icons.upload },
  { view: "gallery", label: "Gallery", icon: icons.gallery },
  { view: "local", label: "Local files", icon: icons.folder },
];

function VerifiedBadge() {
  return (
    <svg width="12" height="12" viewBox="0 0 24 24" aria-label="Verified" role="img" className="shrink-0 text-blue-500">
      <path fill="currentColor" d="M12 1l3 2.5 4-.5 1 4 3 3-2 3.5.5 4-4 1-2.5 3.5-3-1.5-3 1.5L6.5 19l-4-1 .5-4L1 10.5l3-3 1-4 4 .5z" />
      <path d="M8 12.5l2.5 2.5L16 9.5" className="stroke-white" strokeWidth="2" fill="none" strokeLinecap="round" />
    </svg>
  );
}

export function Rail({ view, setView }: { view: View; setView(v: View): void }) {
  const account = authStore((s) => s.account);
  const username = authStore((s) => s.username);
  const name = account?.nickname || username || account?.username || "Account";
  const hasName = !!(account?.nickname || username || account?.username);
  return (
    <nav className="no-drag flex w-[216px] shrink-0 flex-col border-r border-white/[0.04] bg-panel px-2.5 py-3">
      <div className="flex flex-col gap-0.5">
        {items.map((item) => {
          const active = item.view === view;
          return (
            <button
              key={item.view}
              type="button"
              aria-current={active ? "page" : undefined}
              onClick={() => setView(item.view)}
              className={`relative flex items-center gap-3 rounded-xl px-3 py-2 text-sm font-medium transition-colors ${
                active ? "text-white" : "text-neutral-500 hover:text-neutral-300"
              }`}
            >
              {active && (
                <motion.span
                  layoutId="rail-highlight"
                  className="absolute inset-0 rounded-xl bg-white/[0.06] ring-1 ring-white/5"
                  transition={{ type: "spring", stiffness: 420, damping: 32 }}
                />
              )}
              <Icon d={item.icon} className="relative" />
              <span className="relative">{item.label}</span>
            </button>
          );
        })}
      </div>
      <div className="mx-2 mt-auto mb-2.5 h-px bg-white/[0.04]" />
      <button
        type="button"
        data-testid="account-button"
        onClick={() => setView("account")}
        className={`flex items-center gap-2.5 rounded-xl px-2 py-2 text-left transition-colors ${
          view === "account" ? "bg-white/[0.06]" : "hover:bg-white/[0.03]"
        }`}
      >
        <span className="flex h-8 w-8 shrink-0 items-center justify-center overflow-hidden rounded-full bg-white/[0.08] text-sm font-semibold text-white ring-1 ring-white/10">
          {account?.avatar ? (
            <img src={account.avatar} alt="" className="h-full w-full object-cover" />
          ) : hasName ? (
            name.charAt(0).toUpperCase()
          ) : (
            <Icon d={icons.person} size={16} className="text-neutral-400" />
          )}
        </span>
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="flex min-w-0 items-center gap-1">
            <span className="truncate text-sm text-white" data-testid="display-name">
              {name}
            </span>
            {account?.verified && <VerifiedBadge />}
          </span>
          <span className="text-xs text-neutral-500">{planLabel(account?.plan)}</span>
        </span>
        <Icon d={icons.chevronRight} size={16} className="text-neutral-600" />
      </button>
    </nav>
  );
}
