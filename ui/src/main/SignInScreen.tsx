import { motion } from "motion/react";
import { ActionButton } from "../components/ActionButton";
import { Icon, icons } from "../components/icons";
import { openUrl } from "../lib/bridge";
import { errorText } from "../lib/errorText";
import { saveKey } from "../lib/ipc";
import { showErrorToast, showSuccessToast } from "../lib/toasts";
import { applyAuthStatus } from "./auth";
import { AmbientBackground } from "./AmbientBackground";
import { SITE_URL } from "./site";

interface Props {
  keyText: string;
  setKeyText(text: string): void;
  busy: boolean;
  setBusy(busy: boolean): void;
  /** Guards against a second submit before the busy flag has been drawn. */
  busyRef: React.MutableRefObject<boolean>;
}

const rise = (delay: number) => ({
  initial: { opacity: 0, y: 12 },
  animate: { opacity: 1, y: 0 },
  transition: { duration: 0.3, delay },
});

// A sign-in stays "Checking..." for at least this long: a second press of Enter or a double click
// that lands just after a quick answer (a rejected key comes back within milliseconds) would
// otherwise send the key again and show the same error twice.
const SHORTEST_CHECK_MS = 500;

// Every attempt tells its outcome in this one toast, so retries after failures do not stack toasts
// down over the key field and the button the user needs for the next try.
const SIGN_IN_TOAST = "sign-in";

export function SignInScreen({ keyText, setKeyText, busy, setBusy, busyRef }: Props) {
  const submit = async () => {
    const key = keyText.trim();
    if (!key || busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    const shortest = new Promise((resolve) => setTimeout(resolve, SHORTEST_CHECK_MS));
    try {
      const status = await saveKey(key);
      applyAuthStatus(status);
      setKeyText("");
      showSuccessToast("Logged in", SIGN_IN_TOAST);
    } catch (err) {
      showErrorToast(errorText(err), SIGN_IN_TOAST);
    } finally {
      await shortest;
      busyRef.current = false;
      setBusy(false);
    }
  };
  return (
    <div className="relative flex flex-1 flex-col items-center justify-center px-8">
      <AmbientBackground />
      <motion.div {...rise(0.05)} className="relative mb-8 flex flex-col items-center text-center">
        <span className="mb-4 flex h-12 w-12 items-center justify-center rounded-2xl bg-white/[0.04] text-neutral-300 ring-1 ring-white/[0.08]">
          <Icon d={icons.lock} />
        </span>
        <h1 className="text-xl font-bold text-white">Connect your account</h1>
        <p className="mt-1 text-sm text-neutral-500">Paste your Zorvo Tavix key to link your account and start sharing.</p>
      </motion.div>
      <motion.form
        {...rise(0.1)}
        className="relative flex w-full max-w-sm flex-col gap-3"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <input
          type="password"
          aria-label="Tavix key"
          autoComplete="off"
          spellCheck={false}
          placeholder="Your 32-character Tavix key"
          value={keyText}
          onChange={(e) => setKeyText(e.target.value)}
          className="no-drag w-full rounded-2xl bg-white/[0.04] px-4 py-3 text-sm text-white outline-none ring-1 ring-white/[0.08] placeholder:text-neutral-600 focus:ring-white/20"
        />
        <ActionButton type="submit" busy={busy} className="accent-fill accent-fill-hover w-full py-3">
          {busy ? "Checking..." : "Log in"}
        </ActionButton>
      </motion.form>
      <motion.button
        type="button"
        initial={{ opacity: 0 }}
        animate={{ opacity: 1 }}
        transition={{ delay: 0.15 }}
        onClick={() => openUrl(`${SITE_URL}/settings/tavix`).catch(() => {})}
        className="no-drag relative mt-5 text-xs text-neutral-500 transition-colors hover:text-neutral-300"
      >
        Where do I find my Tavix key?
      </motion.button>
    </div>
  );
}
