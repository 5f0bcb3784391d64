import { useEffect, useState } from "react";
import { ActionButton } from "../components/ActionButton";
import { Icon, icons } from "../components/icons";
import { errorText } from "../lib/errorText";
import { checkForUpdate, installUpdate, type UpdateCheck } from "../lib/ipc";
import { showErrorToast } from "../lib/toasts";

const CHECK_LIMIT_MS = 15000;

export interface UpdateState {
  info: UpdateCheck | null;
  failed: boolean;
}

/** Checks once when the settings page is shown; a check that takes over 15 s counts as failed. */
export function useUpdateCheck(): UpdateState {
  const [info, setInfo] = useState<UpdateCheck | null>(null);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    let live = true;
    const timer = setTimeout(() => live && setFailed(true), CHECK_LIMIT_MS);
    checkForUpdate().then(
      (u) => {
        clearTimeout(timer);
        if (!live) return;
        setInfo(u);
        setFailed(false);
      },
      () => {
        clearTimeout(timer);
        if (live) setFailed(true);
      },
    );
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, []);
  return { info, failed };
}

export function UpdatesCard({ info, failed }: UpdateState) {
  const [installing, setInstalling] = useState(false);

  const install = async () => {
    setInstalling(true);
    try {
      await installUpdate();
    } catch (err) {
      showErrorToast(errorText(err));
      setInstalling(false);
    }
  };

  if (info?.available)
    return (
      <div className="mt-2 flex items-center justify-between" data-testid="update-state">
        <div>
          <div className="text-sm text-neutral-200">v{info.version} is available</div>
          <div className="text-xs text-neutral-500">You have v{info.currentVersion}</div>
        </div>
        <ActionButton className="accent-fill accent-fill-hover" busy={installing} onClick={() => void install()}>
          Update
        </ActionButton>
      </div>
    );
  return (
    <div className="mt-2 flex items-center gap-2 text-sm text-neutral-400" data-testid="update-state">
      {failed ? (
        <>
          <Icon d={icons.info} size={16} /> Could not check for updates
        </>
      ) : !info ? (
        <>
          <span className="h-4 w-4 animate-spin rounded-full border-2 border-white/20 border-t-white/70" /> Checking...
        </>
      ) : (
        <>
          <Icon d={icons.check} size={16} /> Up to date
        </>
      )}
    </div>
  );
}
