// General: launch at login, keeping dragged-out files, the storage folder, accent and theme.
import { useState } from "react";
import { applyAccent } from "../shared/client/accent";
import type { AccentColor, Theme } from "../shared/client/constants";
import { FolderIcon, SettingsIcon } from "../shared/ui/icons";
import { type Choice, ChoiceList, OptionRow, TabHeader, Toggle, useTabValues } from "./controls";
import { allCapabilities, type Capabilities, readCapabilities } from "../shared/client/capabilities";
import { useApi } from "../shared/client/api_context";

const accentChoices: readonly Choice<AccentColor>[] = [
  { value: "default", label: "Default", dot: "var(--accent-blue)" },
  { value: "green", label: "Green", dot: "var(--accent-mint)" },
  { value: "red", label: "Red", dot: "var(--accent-red)" },
  { value: "yellow", label: "Yellow", dot: "var(--accent-yellow)" },
  { value: "pink", label: "Pink", dot: "var(--accent-pink)" },
  { value: "system", label: "System", dot: "var(--content-400)" },
];

const themeChoices: readonly Choice<Theme>[] = [
  { value: "system", label: "System" },
  { value: "dark", label: "Dark" },
  { value: "light", label: "Light" },
];

const report = (what: string) => (err: unknown) => console.error(`${what} failed`, err);

export function GeneralTab() {
  const api = useApi();
  const [capabilities, setCapabilities] = useState<Capabilities>(allCapabilities);
  const [launch, setLaunch] = useState(false);
  const [keepFiles, setKeepFiles] = useState(true);
  const [storagePath, setStoragePath] = useState("");
  const [moving, setMoving] = useState(false);
  const [accent, setAccent] = useState<AccentColor>("default");
  const [theme, setTheme] = useState<Theme>("dark");

  useTabValues(
    {
      capabilities: () => api.getPlatformCapabilities(),
      launch: () => api.getLaunchOnStartup(),
      storagePath: () => api.getStoragePath(),
      accent: () => api.getAccentColor(),
      theme: () => api.getTheme(),
      keepFiles: () => api.getSaveFilesAfterExtraction(),
    },
    (v) => {
      if ("capabilities" in v) setCapabilities(readCapabilities(v.capabilities));
      if (typeof v.launch === "boolean") setLaunch(v.launch);
      if (typeof v.storagePath === "string") setStoragePath(v.storagePath);
      if (accentChoices.some((c) => c.value === v.accent)) setAccent(v.accent as AccentColor);
      if (themeChoices.some((c) => c.value === v.theme)) setTheme(v.theme as Theme);
      if (typeof v.keepFiles === "boolean") setKeepFiles(v.keepFiles);
    },
  );

  // One move at a time: the button stays disabled from the picker until the move has answered.
  const chooseLocation = async () => {
    setMoving(true);
    try {
      const chosen = await api.chooseStoragePath();
      if (typeof chosen !== "string" || chosen === "") return;
      if (await api.setStoragePath(chosen)) setStoragePath(chosen);
      else console.error("Failed to set storage path");
    } catch (err) {
      console.error("Error choosing storage path:", err);
    } finally {
      setMoving(false);
    }
  };

  const chooseAccent = (value: AccentColor) => {
    setAccent(value);
    api
      .setAccentColor(value)
      .then(() => applyAccent(document.documentElement, value, api))
      .catch(report("Setting the accent colour"));
  };

  return (
    <>
      <TabHeader title="General" description="Manage your preferences and app behavior" icon={<SettingsIcon />} />
      <div className="settings-card">
        <OptionRow
          title="Launch on startup"
          description="Automatically open the app when you sign in to your system."
          control={(ids) => (
            <Toggle
              {...ids}
              checked={launch}
              onChange={(on) => {
                setLaunch(on);
                api.setLaunchOnStartup(on).catch(report("Setting launch on startup"));
              }}
            />
          )}
        />
        <OptionRow
          title="Save files after extraction"
          description="Keep extracted files saved in the app."
          control={(ids) => (
            <Toggle
              {...ids}
              checked={keepFiles}
              onChange={(on) => {
                setKeepFiles(on);
                api.setSaveFilesAfterExtraction(on).catch(report("Setting save files after extraction"));
              }}
            />
          )}
        />
        {capabilities.customStorageLocation && (
          <OptionRow
            title="Save location"
            description="Choose where imported files will be saved."
            control={({ labelId }) => (
              <button
                type="button"
                className="settings-path"
                title={storagePath}
                aria-labelledby={labelId}
                aria-describedby={`${labelId}-path`}
                disabled={moving}
                aria-busy={moving}
                onClick={() => void chooseLocation()}
              >
                <FolderIcon />
                <span className="settings-path__text" id={`${labelId}-path`}>
                  {/* Marks keep the path's own order inside the right-to-left box that cuts its start. */}
                  {storagePath ? `\u200e${storagePath}\u200e` : "Loading..."}
                </span>
              </button>
            )}
          />
        )}
        <OptionRow
          title="Accent color"
          description="Customize the primary color used throughout the app."
          control={({ labelId }) => (
            <ChoiceList choices={accentChoices} value={accent} onChoose={chooseAccent} labelId={labelId} upwards />
          )}
        />
        <OptionRow
          title="Theme"
          description="Choose between light, dark, or system default appearance."
          control={({ labelId }) => (
            <ChoiceList
              choices={themeChoices}
              value={theme}
              labelId={labelId}
              upwards
              onChoose={(value) => {
                setTheme(value);
                api.setTheme(value).catch(report("Setting the theme"));
              }}
            />
          )}
        />
      </div>
    </>
  );
}
