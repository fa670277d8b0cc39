import { type ReactNode, useEffect } from "react";
import type { ElectronAPI } from "./facade";
import { useApi } from "./api_context";
import { removeOnAbort } from "./listening";

const accentValues: Partial<Record<string, string>> = {
  green: "var(--accent-mint)",
  red: "var(--accent-red)",
  yellow: "var(--accent-yellow)",
  pink: "var(--accent-pink)",
};

// The "--accent-color" value of an accent setting; "system" asks for the system's colour.
export async function accentValue(accent: unknown, api: ElectronAPI): Promise<string> {
  if (accent === "system") return String(await api.getSystemAccentColor());
  return accentValues[String(accent)] ?? "var(--accent-blue)";
}

export async function applyAccent(root: HTMLElement, accent: unknown, api: ElectronAPI): Promise<void> {
  root.style.setProperty("--accent-color", await accentValue(accent, api));
}

// Wraps every page's root component: the accent colour and the base font size.
export function AccentProvider({ children }: { children?: ReactNode }) {
  const api = useApi();
  useEffect(() => {
    const root = document.documentElement;
    // Only the newest accent applies, however the answers for "system" overtake each other.
    let latest = 0;
    const apply = (accent: unknown) => {
      const mine = ++latest;
      accentValue(accent, api).then(
        (value) => {
          if (mine === latest) root.style.setProperty("--accent-color", value);
        },
        (err: unknown) => console.error("applying the accent colour failed", err),
      );
    };
    api
      .getAccentColor()
      .then(apply, (err: unknown) => console.error("reading the accent colour failed", err));
    const effect = new AbortController();
    removeOnAbort(effect.signal, api.onAccentColorChanged(apply));
    api.getFontSize().then(
      (size) => {
        if (typeof size === "string" && size !== "") root.style.fontSize = size;
      },
      (err: unknown) => console.error("reading the font size failed", err),
    );
    return () => effect.abort();
  }, [api]);
  return <>{children}</>;
}
