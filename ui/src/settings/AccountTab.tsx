import { useState } from "react";
import { ActionButton } from "../components/ActionButton";
import { Icon, icons } from "../components/icons";
import { accentThemes, applyAccentTheme } from "../lib/accentThemes";
import { openUrl } from "../lib/bridge";
import { errorText } from "../lib/errorText";
import { clearKey, setTheme } from "../lib/ipc";
import { authStore } from "../lib/stores";
import { showErrorToast, showSuccessToast } from "../lib/toasts";
import { SITE_URL } from "../main/site";
import { SettingsCard } from "./controls";
import { formatBytes, formatResetsIn, quotaPercent } from "./accountFigures";
import { UsageHeatmap } from "./UsageHeatmap";
import type { UsageDay } from "./heatmapWeeks";

export interface Usage {
  history?: UsageDay[];
  stats?: { totalUploads?: number; totalBytes?: number; biggestDay?: UsageDay | null };
}

interface Props {
  usage: Usage | null;
  usageLoading: boolean;
  busy: boolean;
  setBusy(b: boolean): void;
}

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);

function StatRow({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div className="flex items-center justify-between py-1.5 text-sm">
      <span className="text-neutral-400">{label}</span>
      <span className="text-right text-neutral-100">{children}</span>
    </div>
  );
}

export function UserAvatar({ avatar, name }: { avatar?: string | null; name: string }) {
  if (avatar) return <img src={avatar} alt={`${name}'s avatar`} className="h-14 w-14 rounded-full object-cover" />;
  return (
    <div className="flex h-14 w-14 items-center justify-center rounded-full bg-neutral-700 text-xl font-bold text-white">
      {name ? name.charAt(0).toUpperCase() : "?"}
    </div>
  );
}

export function AccountTab({ usage, usageLoading, busy, setBusy }: Props) {
  const username = authStore((s) => s.username);
  const account = authStore((s) => s.account);
  const [changing, setChanging] = useState(false);
  const name = account?.nickname || username || "";
  const used = num(account?.used);
  const quota = num(account?.quota);
  const pct = quotaPercent(used, quota);
  const resets = formatResetsIn(num(account?.resetsInSeconds));
  const stats = usage?.stats;
  const history = usage?.history ?? [];
  const current = account?.theme ?? null;

  const pickTheme = async (key: string) => {
    if (changing || key === current) return;
    setChanging(true);
    applyAccentTheme(key);
    try {
      const status = await setTheme(key);
      authStore.getState().setAuth(status);
      if (key === "dynamic") localStorage.removeItem("theme");
      else localStorage.setItem("theme", key);
    } catch (err) {
      applyAccentTheme(current);
      showErrorToast(errorText(err));
    } finally {
      setChanging(false);
    }
  };

  const logOut = async () => {
    setBusy(true);
    try {
      await clearKey();
      authStore.getState().reset();
      applyAccentTheme(null);
      localStorage.removeItem("theme");
      showSuccessToast("Logged out");
    } catch (err) {
      showErrorToast(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="flex flex-col gap-4 pb-10">
      <SettingsCard>
        <div className="text-sm font-semibold text-white">Account</div>
        <p className="mt-1 text-xs text-neutral-500">
          View your account details and log out. You can also manage your account at{" "}
          <a
            href={`${SITE_URL}/settings/profile`}
            className="text-accent underline"
            onClick={(e) => {
              e.preventDefault();
              openUrl(`${SITE_URL}/settings/profile`).catch(() => {});
            }}
          >
            Profile Settings
          </a>
          .
        </p>
        <div className="mt-4 flex items-center gap-4">
          <UserAvatar avatar={account?.avatar} name={name} />
          <div className="min-w-0 flex-1">
            <div className="flex items-center gap-1.5 font-bold text-white">
              {name}
              {account?.verified && (
                <svg width="16" height="16" viewBox="0 0 24 24" aria-label="Verified">
                  <circle cx="12" cy="12" r="10" className="fill-verified" />
                  <path d="M8 12l3 3 5-6" className="stroke-white" strokeWidth="2.5" fill="none" />
                </svg>
              )}
            </div>
            <div className="text-sm text-neutral-500">@{account?.username ?? ""}</div>
          </div>
          <ActionButton className="bg-red-500 text-white hover:bg-red-600" busy={busy} onClick={() => void logOut()}>
            Log out
          </ActionButton>
        </div>
      </SettingsCard>
      <SettingsCard>
        <StatRow label="Total uploads">
          {stats
            ? `${stats.totalUploads ?? 0} (${formatBytes(stats.totalBytes)})`
            : usageLoading
              ? "Loading..."
              : "—"}
        </StatRow>
        <StatRow label="Upload limits">
          <span className="text-accent">{quota ? formatBytes(quota) : "Unlimited"}</span>
        </StatRow>
      </SettingsCard>
      <SettingsCard>
        <StatRow label="Weekly limit">
          {quota ? `${formatBytes(used)} / ${formatBytes(quota)} (${pct}% used)` : `${formatBytes(used)} used`}
        </StatRow>
        {!!quota && (
          <div className="mt-2 h-1.5 overflow-hidden rounded-full bg-white/[0.06]">
            <div data-testid="quota-bar" className="accent-fill h-full rounded-full" style={{ width: `${pct}%` }} />
          </div>
        )}
        {resets && <div className="mt-2 text-xs text-neutral-500">Resets in {resets}</div>}
      </SettingsCard>
      <SettingsCard>
        <div className="text-sm font-semibold text-white">Usage</div>
        <p className="mt-1 text-xs text-neutral-500">Your account's upload activity over the past year.</p>
        <div className="mt-4 overflow-x-auto">
          {history.length ? (
            <UsageHeatmap history={history} biggest={num(stats?.biggestDay?.bytes)} />
          ) : usageLoading ? (
            <div className="flex items-center gap-2 text-sm text-neutral-500">
              <span className="h-4 w-4 animate-spin rounded-full border-2 border-white/20 border-t-white/70" /> Loading activity...
            </div>
          ) : (
            <div className="flex items-center gap-2 text-sm text-neutral-500">
              <Icon d={icons.info} size={16} /> No usage data available yet.
            </div>
          )}
        </div>
      </SettingsCard>
      <SettingsCard>
        <div className="text-sm font-semibold text-white">Accent theme</div>
        <p className="mt-1 text-xs text-neutral-500">
          {account?.plus ? "Pick the accent color used across the app." : "Custom themes are a PLUS feature."}
        </p>
        <div className="mt-4 flex flex-wrap gap-2">
          {accentThemes.map((t) =>
            account?.plus ? (
              <button
                key={t.key}
                type="button"
                title={t.name}
                aria-label={t.name}
                aria-pressed={t.key === current}
                disabled={changing}
                onClick={() => void pickTheme(t.key)}
                className={`flex h-9 w-9 items-center justify-center rounded-xl ${changing ? "opacity-50" : ""} ${
                  t.key === current ? "ring-2 ring-white ring-offset-2 ring-offset-surface-0" : ""
                }`}
                style={{ background: t.hex }}
              >
                {t.key === current && <Icon d={icons.check} size={16} className={t.hex.toUpperCase() === "#FFFFFF" ? "text-black" : "text-white"} />}
              </button>
            ) : (
              <span key={t.key} title={t.name} className="h-9 w-9 rounded-xl opacity-30" style={{ background: t.hex }} />
            ),
          )}
        </div>
      </SettingsCard>
    </div>
  );
}
