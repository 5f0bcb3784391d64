import { useState } from "react";
import { ContextMenu } from "../components/ContextMenu";
import { SegmentedControl } from "../components/SegmentedControl";
import type { Settings } from "../lib/types";
import { ClipLengthPicker, HotkeyRecorder, SectionHeading, SettingField, SettingsCard, SwitchRow } from "./controls";
import { DEFAULT_HOTKEYS, HOTKEY_ROWS, type HotkeyKey } from "./settingsForm";
import { UpdatesCard, type UpdateState } from "./UpdatesCard";

interface Props {
  form: Settings;
  update(patch: Partial<Settings>): void;
  updates: UpdateState;
}

// A number option is offered as its text; the stored value keeps its own type.
function Choice<T extends string | number>({ options, value, onChange, label }: { options: readonly T[]; value: unknown; onChange(v: T): void; label: string }) {
  const texts = options.map(String);
  const current = options.find((o) => o === value);
  return (
    <SegmentedControl
      label={label}
      options={texts}
      value={current === undefined ? "" : String(current)}
      onChange={(t) => onChange(options[texts.indexOf(t)])}
    />
  );
}

const flag = (v: unknown, fallback: boolean) => (typeof v === "boolean" ? v : fallback);

export function PreferencesTab({ form, update, updates }: Props) {
  const [menu, setMenu] = useState<{ x: number; y: number; key: HotkeyKey } | null>(null);
  const hotkeys = form.hotkeys ?? {};
  const setHotkey = (key: HotkeyKey, text: string) => update({ hotkeys: { ...hotkeys, [key]: text } });
  return (
    <div className="flex flex-col gap-3 pb-24">
      <SectionHeading>Recording</SectionHeading>
      <SettingField title="Resolution" hint="Higher resolution means larger clips.">
        <Choice label="Resolution" options={["720p", "1080p", "1440p", "Source"]} value={form.resolution} onChange={(v) => update({ resolution: v })} />
      </SettingField>
      <SettingField title="Frame rate">
        <Choice label="Frame rate" options={[30, 60, 120]} value={form.fps} onChange={(v) => update({ fps: v })} />
      </SettingField>
      <SettingField title="Clip length" hint="How many seconds Save clip keeps.">
        <ClipLengthPicker value={Number(form.clipLengthSec ?? 30)} onChange={(v) => update({ clipLengthSec: v })} />
      </SettingField>
      <SwitchRow
        title="Save clip buffer"
        description={`Records the screen in the background at all times. Press ${hotkeys.saveClip ?? "F8"} any time to instantly save the last ${String(form.clipLengthSec)}s, no need to hit record first.`}
        on={flag(form.bufferEnabled, false)}
        onChange={(v) => update({ bufferEnabled: v })}
      />
      <SwitchRow
        title="Record system audio"
        description="Capture game and desktop sound in your clips and recordings."
        on={flag(form.recordSystemAudio, true)}
        onChange={(v) => update({ recordSystemAudio: v })}
      />
      <SwitchRow
        title="Record microphone"
        description="Mix your mic into clips. Needs microphone permission."
        on={flag(form.recordMicrophone, false)}
        onChange={(v) => update({ recordMicrophone: v })}
      />
      <SectionHeading>Video</SectionHeading>
      <SettingField title="Video codec" hint="Auto uses your GPU encoder when available. Software is slower but maximizes compatibility.">
        <Choice label="Video codec" options={["auto", "software"]} value={form.codec} onChange={(v) => update({ codec: v })} />
      </SettingField>
      <SwitchRow
        title="Prefer H.264 codec"
        description="Records with H.264 instead of HEVC for broader playback compatibility. Disable if you have HEVC support."
        on={flag(form.preferH264, true)}
        onChange={(v) => update({ preferH264: v })}
      />
      <SectionHeading>Uploads</SectionHeading>
      <SettingField title="Save captures to" hint="Disk saves to your Zorvo folder. Cloud uploads to your account.">
        <Choice label="Save captures to" options={["disk", "cloud"]} value={form.storage} onChange={(v) => update({ storage: v })} />
      </SettingField>
      <SettingField title="Default privacy">
        <Choice label="Default privacy" options={["private", "unlisted", "public"]} value={form.privacy} onChange={(v) => update({ privacy: v })} />
      </SettingField>
      <SwitchRow
        title="Review before upload"
        description="Open the clip studio to trim before uploading."
        on={flag(form.reviewBeforeUpload, false)}
        onChange={(v) => update({ reviewBeforeUpload: v })}
      />
      <SwitchRow
        title="Copy after capture"
        description="Copies each capture to your clipboard. With cloud, copies the link instead of the file."
        on={flag(form.copyAfterCapture, true)}
        onChange={(v) => update({ copyAfterCapture: v })}
      />
      <SectionHeading>System</SectionHeading>
      <SettingField title="Hotkeys" hint="Global shortcuts, active in any app. Click a key, then press your combo.">
        <div className="flex flex-col gap-2">
          {HOTKEY_ROWS.map(([label, key]) => (
            <div
              key={key}
              data-testid={`hotkey-${key}`}
              className="flex items-center justify-between"
              onContextMenu={(e) => {
                e.preventDefault();
                setMenu({ x: e.clientX, y: e.clientY, key });
              }}
            >
              <span className="text-sm text-neutral-300">{label}</span>
              <HotkeyRecorder
                value={hotkeys[key] ?? ""}
                others={HOTKEY_ROWS.filter(([, k]) => k !== key).map(([, k]) => hotkeys[k] ?? "")}
                onChange={(text) => setHotkey(key, text)}
              />
            </div>
          ))}
        </div>
      </SettingField>
      <SwitchRow title="Launch at login" description="Start Zorvo when you sign in." on={flag(form.autostart, false)} onChange={(v) => update({ autostart: v })} />
      <SwitchRow
        title="Discord Rich Presence"
        description="Show what you're capturing on your Discord profile."
        on={flag(form.discordRpcEnabled, false)}
        onChange={(v) => update({ discordRpcEnabled: v })}
      />
      <SettingsCard>
        <div className="text-sm font-semibold text-white">Updates</div>
        <UpdatesCard {...updates} />
      </SettingsCard>
      <ContextMenu
        open={!!menu}
        x={menu?.x ?? 0}
        y={menu?.y ?? 0}
        items={
          menu
            ? [{ key: "reset", label: "Reset to default", onClick: () => setHotkey(menu.key, DEFAULT_HOTKEYS[menu.key]) }]
            : []
        }
        onClose={() => setMenu(null)}
      />
    </div>
  );
}
