import { AnimatePresence, motion } from "motion/react";
import { useCallback, useEffect, useRef, useState } from "react";
import { checkForUpdate, getAuthStatus, takeFileNotices, takeSettingsNotice } from "../lib/ipc";
import { authStore } from "../lib/stores";
import { showErrorToast, showSuccessToast } from "../lib/toasts";
import { useNativeEvent } from "../lib/useNativeEvent";
import { AmbientBackground } from "./AmbientBackground";
import * as events from "./appEvents";
import { applyAuthStatus } from "./auth";
import { DropOverlay } from "./DropOverlay";
import { FilesNotice, fileNoticesOf } from "./FilesNotice";
import { planDrop } from "./dropFilter";
import { HomeView } from "./HomeView";
import { ClipEditor } from "../editor/ClipEditor";
import { GalleryView } from "../gallery/GalleryView";
import { LocalFilesView } from "../local/LocalFilesView";
import { SettingsPage } from "../settings/SettingsPage";
import { LoadingScreen } from "./LoadingScreen";
import { PageToaster } from "./PageToaster";
import { Rail } from "./Rail";
import { reloadSettings, settingsStore } from "./settingsStore";
import { SettingsNotice, settingsTroubleOf, type SettingsTrouble } from "./SettingsNotice";
import { SignInScreen } from "./SignInScreen";
import { TextFieldContextMenu } from "./TextFieldContextMenu";
import { TitleBar } from "./TitleBar";
import { UploadDialog } from "./UploadDialog";
import { useUploadIndicators } from "./uploadIndicators";
import type { View } from "./views";

// Drag-and-drop of files onto the window; ignored while signed out.
function useFileDrop(onShow: (shown: boolean) => void, onDrop: (paths: string[]) => void) {
  const signedIn = () => authStore.getState().authenticated;
  useNativeEvent("file-drag-over", () => signedIn() && onShow(true));
  useNativeEvent("file-drag-leave", () => signedIn() && onShow(false));
  useNativeEvent("file-drop", ({ paths }) => {
    if (!signedIn()) return;
    onShow(false);
    onDrop(paths);
  });
}

export function App() {
  const ready = authStore((s) => s.ready);
  const authenticated = authStore((s) => s.authenticated);
  const settings = settingsStore((s) => s.settings);
  const [view, setViewState] = useState<View>("home");
  const [keyText, setKeyText] = useState("");
  const [signingIn, setSigningIn] = useState(false);
  const signingInRef = useRef(false);
  const [dropShown, setDropShown] = useState(false);
  const [dropped, setDropped] = useState<string[] | null>(null);
  const [settingsTrouble, setSettingsTrouble] = useState<SettingsTrouble | null>(null);
  const [fileNotices, setFileNotices] = useState<string[]>([]);
  // Each text is given once: those taken are added to what is shown.
  const takeNotices = useCallback(() => {
    takeFileNotices().then(
      (answer) => {
        const texts = fileNoticesOf(answer);
        if (texts.length > 0) setFileNotices((shown) => [...shown, ...texts]);
      },
      () => {},
    );
  }, []);

  const setView = useCallback((v: View) => {
    setViewState(v);
    if (v === "settings") void reloadSettings();
  }, []);

  useEffect(() => {
    getAuthStatus().then(applyAuthStatus, () => authStore.getState().setReady());
    void reloadSettings();
    takeSettingsNotice().then(
      (notice) => setSettingsTrouble(settingsTroubleOf(notice)),
      () => {},
    );
    takeNotices();
    checkForUpdate().then(
      (u) => {
        if (u.available) showSuccessToast("Update v" + u.version + " available — check Settings to install.");
      },
      () => {},
    );
  }, [takeNotices]);

  useFileDrop(setDropShown, (paths) => {
    const plan = planDrop(paths);
    if (plan.kind === "too-many") showErrorToast(plan.message);
    else if (plan.kind === "nothing" && plan.reason) showErrorToast(plan.reason);
    else if (plan.kind === "open") setDropped(plan.paths);
  });

  useNativeEvent("hotkey-fired", events.onHotkey);
  useNativeEvent("recording-state", events.onRecordingState);
  useNativeEvent("capture-error", events.onCaptureError);
  useNativeEvent("capture-notice", events.onCaptureNotice);
  useNativeEvent("local-saved", events.onLocalSaved);
  useNativeEvent("review-clip", events.onReviewClip);
  useNativeEvent("settings-changed", events.onSettingsChanged);
  useNativeEvent("files-notice", takeNotices);
  useNativeEvent("upload-progress", events.onUploadProgress);
  useNativeEvent("upload-complete", events.onUploadComplete);
  useNativeEvent("upload-failed", events.onUploadFailed);
  useNativeEvent("session-invalidated", () => events.onSessionInvalidated(setView));
  useUploadIndicators();

  return (
    <>
      <AnimatePresence mode="wait">
        {!ready ? (
          <LoadingScreen key="loading" />
        ) : (
          <motion.div
            key="frame"
            className="flex h-full flex-col overflow-hidden rounded-xl bg-surface-0 outline outline-1 outline-white/[0.06]"
            initial={{ opacity: 0 }}
            animate={{ opacity: 1 }}
            transition={{ duration: 0.15 }}
          >
            <TitleBar settings={settings} />
            {settingsTrouble !== null && (
              <SettingsNotice trouble={settingsTrouble} onDismiss={() => setSettingsTrouble(null)} />
            )}
            {fileNotices.length > 0 && <FilesNotice texts={fileNotices} onDismiss={() => setFileNotices([])} />}
            {authenticated ? (
              <div className="flex min-h-0 flex-1">
                <Rail view={view} setView={setView} />
                <main className="relative min-w-0 flex-1">
                  <AmbientBackground />
                  {/* The view the rail marks is mounted at once and fades in. The old one is not
                      faded out: a fade-out that waits to mount the next view could leave the
                      wrong view on screen for good when the rail is clicked again as it ends. */}
                  <motion.div
                    key={view}
                    className="relative h-full"
                    initial={{ opacity: 0 }}
                    animate={{ opacity: 1 }}
                    transition={{ duration: 0.15 }}
                  >
                    {view === "home" ? (
                      <HomeView settings={settings} setView={setView} />
                    ) : view === "gallery" ? (
                      <GalleryView />
                    ) : view === "local" ? (
                      <LocalFilesView />
                    ) : (
                      <SettingsPage initialTab={view === "account" ? "account" : "preferences"} />
                    )}
                  </motion.div>
                </main>
              </div>
            ) : (
              <SignInScreen
                keyText={keyText}
                setKeyText={setKeyText}
                busy={signingIn}
                setBusy={setSigningIn}
                busyRef={signingInRef}
              />
            )}
          </motion.div>
        )}
      </AnimatePresence>
      <UploadDialog
        open={!!dropped}
        paths={dropped ?? []}
        defaultPrivacy={settings?.privacy}
        onClose={() => setDropped(null)}
      />
      <ClipEditor />
      <DropOverlay shown={dropShown} />
      <TextFieldContextMenu />
      <PageToaster />
    </>
  );
}
