import { motion } from "motion/react";
import { useEffect, useState } from "react";
import { ActionButton } from "../components/ActionButton";
import { errorText } from "../lib/errorText";
import { getSettings, getUsageHistory, setSettings } from "../lib/ipc";
import type { Settings } from "../lib/types";
import { showErrorToast, showSuccessToast } from "../lib/toasts";
import { AccountTab, type Usage } from "./AccountTab";
import { PreferencesTab } from "./PreferencesTab";
import { hasDuplicateHotkeys } from "./settingsForm";
import { useUpdateCheck } from "./UpdatesCard";

type Tab = "account" | "preferences";

function SettingsSkeleton() {
  const bar = (h: number, w?: number | string) => <div className="skeleton-shimmer relative rounded-xl" style={{ height: h, width: w ?? "100%" }} />;
  return (
    <div className="flex h-full flex-col gap-3 px-8 pt-6" data-testid="settings-skeleton">
      {bar(26, 120)}
      {bar(16, 280)}
      {bar(36, 220)}
      {[0, 1, 2, 3, 4].map((i) => (
        <div key={i}>{bar(72)}</div>
      ))}
      <div className="mt-auto mb-4 self-end">{bar(36, 90)}</div>
    </div>
  );
}

export function SettingsPage({ initialTab }: { initialTab: Tab }) {
  const [tab, setTab] = useState<Tab>(initialTab);
  const [form, setForm] = useState<Settings | null>(null);
  const [busy, setBusy] = useState(false);
  const [usage, setUsage] = useState<Usage | null>(null);
  const [usageLoading, setUsageLoading] = useState(true);
  const updates = useUpdateCheck();

  useEffect(() => {
    let live = true;
    getSettings().then(
      (s) => live && setForm(s),
      (err) => live && showErrorToast(errorText(err)),
    );
    getUsageHistory().then(
      (u) => {
        if (!live) return;
        setUsage((u as Usage) ?? null);
        setUsageLoading(false);
      },
      (err) => {
        console.error("Failed to load usage history:", err);
        if (live) setUsageLoading(false);
      },
    );
    return () => {
      live = false;
    };
  }, []);

  if (!form) return <SettingsSkeleton />;

  const save = async () => {
    if (hasDuplicateHotkeys(form.hotkeys)) {
      showErrorToast("Each hotkey needs a unique key combo.");
      return;
    }
    setBusy(true);
    try {
      await setSettings(form);
      showSuccessToast("Settings saved");
    } catch (err) {
      showErrorToast(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="relative flex h-full flex-col">
      <div className="px-8 pt-6">
        <h1 className="text-xl font-bold text-white">Settings</h1>
        <p className="mt-0.5 text-sm text-neutral-500">
          {tab === "account" ? "Manage your account, usage, and appearance" : "Configure your capture, upload, and system preferences"}
        </p>
        <div role="tablist" className="mt-4 inline-flex rounded-full bg-white/[0.04] p-1 ring-1 ring-white/[0.06]">
          {(["account", "preferences"] as const).map((t) => (
            <button
              key={t}
              type="button"
              role="tab"
              aria-selected={tab === t}
              onClick={() => setTab(t)}
              className={`relative rounded-full px-4 py-1.5 text-sm font-medium ${tab === t ? "text-white" : "text-neutral-500 hover:text-neutral-300"}`}
            >
              {tab === t && (
                <motion.span
                  layoutId="settings-tab"
                  className="absolute inset-0 rounded-full bg-white/10"
                  transition={{ type: "spring", stiffness: 450, damping: 30 }}
                />
              )}
              <span className="relative">{t.charAt(0).toUpperCase() + t.slice(1)}</span>
            </button>
          ))}
        </div>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-8 pt-4" data-testid="settings-scroller">
        {tab === "account" ? (
          <AccountTab usage={usage} usageLoading={usageLoading} busy={busy} setBusy={setBusy} />
        ) : (
          <PreferencesTab form={form} update={(patch) => setForm((f) => ({ ...(f ?? {}), ...patch }))} updates={updates} />
        )}
      </div>
      {tab === "preferences" && (
        // The fade lies over the form's last controls, which stay clickable through it; only the
        // footer's own button takes the pointer.
        <div
          data-testid="settings-footer"
          className="pointer-events-none absolute inset-x-0 bottom-0 flex justify-end bg-gradient-to-t from-surface-0 via-surface-0/90 to-transparent px-8 pt-6 pb-4"
        >
          <ActionButton className="accent-fill accent-fill-hover pointer-events-auto" busy={busy} onClick={() => void save()}>
            {busy ? "Saving..." : "Save"}
          </ActionButton>
        </div>
      )}
    </div>
  );
}
