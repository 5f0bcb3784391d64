import { useEffect, useState } from "react";
import { ActionButton } from "../components/ActionButton";
import { Icon, icons } from "../components/icons";
import { errorText } from "../lib/errorText";
import { checkForUpdate, installUpdate, isInstalledByPackage, type UpdateCheck } from "../lib/ipc";
import { showErrorToast } from "../lib/toasts";

const CHECK_LIMIT_MS = 15000;

export interface UpdateState {
  info: UpdateCheck | null;
  failed: boolean;
  /** The system's package manager installed the program: its updates come through it. */
  fromPackage: boolean;
}

/** Checks once when the settings page is shown; a check that takes over 15 s counts as failed. */
export function useUpdateCheck(): UpdateState {
  const [info, setInfo] = useState<UpdateCheck | null>(null);
  const [failed, setFailed] = useState(false);
  const [fromPackage, setFromPackage] = useState(false);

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
    // Not knowing counts as not installed by the package manager.
    isInstalledByPackage().then(
      (yes) => live && setFromPackage(yes === true),
      () => {},
    );
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, []);
  return { info, failed, fromPackage };
}

export function UpdatesCard({ info, failed, fromPackage }: UpdateState) {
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

  // Whatever the check gives, a package-installed Zorvo is updated by the package manager: the
  // card says so, offers no install of its own, and its own check failing is no news.
  const packageNote = fromPackage && (
    <div className="mt-2 flex items-center gap-2 text-sm text-neutral-400" data-testid="update-package">
      <Icon d={icons.info} size={16} /> Installed from the zorvo-capture package: updates come through the system&apos;s
      package manager.
    </div>
  );

  if (info?.available)
    return (
      <>
        <div className="mt-2 flex items-center justify-between" data-testid="update-state">
          <div>
            <div className="text-sm text-neutral-200">v{info.version} is available</div>
            <div className="text-xs text-neutral-500">You have v{info.currentVersion}</div>
          </div>
          {!fromPackage && (
            <ActionButton className="accent-fill accent-fill-hover" busy={installing} onClick={() => void install()}>
              Update
            </ActionButton>
          )}
        </div>
        {packageNote}
      </>
    );
  if (failed && fromPackage) return packageNote;
  return (
    <>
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
      {packageNote}
    </>
  );
}
