import { resolveValue, ToastBar, Toaster } from "react-hot-toast";
import { ClampedText } from "../components/ClampedText";
import { NoticeIcon } from "./NoticeIcon";

// A toast may carry a service's whole answer (an HTML error page): a few lines of it are shown.
const TOAST_LINES = 4;

/** The main page's toast area, just under the title bar. */
export function PageToaster() {
  return (
    <Toaster
      position="top-center"
      containerStyle={{ top: 52 }}
      toastOptions={{
        style: {
          background: "var(--color-raised)",
          color: "var(--color-toast-text)",
          border: "1px solid rgba(255,255,255,0.06)",
          borderRadius: 12,
          fontSize: 13,
          padding: "12px 16px",
        },
      }}
    >
      {(t) => (
        <ToastBar toast={t}>
          {({ message }) => {
            const text = resolveValue(t.message, t);
            return (
              <>
                <NoticeIcon toast={t} />
                {typeof text === "string" ? (
                  <div {...t.ariaProps} className="mx-2.5 my-1 flex min-w-0 flex-auto justify-center">
                    <ClampedText text={text} lines={TOAST_LINES} />
                  </div>
                ) : (
                  message
                )}
              </>
            );
          }}
        </ToastBar>
      )}
    </Toaster>
  );
}
