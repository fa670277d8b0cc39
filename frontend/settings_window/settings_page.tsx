// The settings window: a sidebar with the tabs, links, update check and version, and the chosen tab.
import { type KeyboardEvent, type ReactNode, useEffect, useId, useRef, useState } from "react";
import { allCapabilities, readCapabilities } from "../shared/client/capabilities";
import { APP_VERSION, EMAIL, RATE_APP_URL, WEBSITE } from "../shared/client/constants";
import { CloseIcon, CloudIcon, GlobeIcon, MailIcon, SettingsIcon, SlidersIcon, StarIcon } from "../shared/ui/icons";
import { ListButton } from "../shared/ui/list_button";
import { useScrollEdges } from "../shared/ui/scroll_edges";
import { CloudsTab } from "./clouds_tab";
import { GeneralTab } from "./general_tab";
import { PreferencesTab } from "./preferences_tab";
import { UpdateRow } from "./update_row";
import "./settings.css";
import { useApi } from "../shared/client/api_context";

type Tab = "general" | "preferences" | "clouds";

const tabs: readonly { id: Tab; label: string; icon: ReactNode; panel: () => ReactNode }[] = [
  { id: "general", label: "General", icon: <SettingsIcon />, panel: () => <GeneralTab /> },
  { id: "preferences", label: "Preferences", icon: <SlidersIcon />, panel: () => <PreferencesTab /> },
  { id: "clouds", label: "Clouds", icon: <CloudIcon />, panel: () => <CloudsTab /> },
];

export function SettingsPage() {
  const api = useApi();
  const [tab, setTab] = useState<Tab>("general");
  const [channel, setChannel] = useState<string | null>(null);
  const ids = useId();
  const panel = useRef<HTMLElement>(null);
  useScrollEdges(panel, tab);

  // Whether this build can check for updates: a build without an update source says so in
  // place of a check that would never answer.
  const [updates, setUpdates] = useState(true);

  useEffect(() => {
    const capabilities = api.getPlatformCapabilities().then(readCapabilities, (err: unknown) => {
      console.error("Reading the platform capabilities failed", err);
      return allCapabilities;
    });
    // The update row waits for both answers, so it never shows a button only to take it back.
    Promise.all([api.getDistributionChannel(), capabilities]).then(
      ([answer, caps]) => {
        setUpdates(caps.updates);
        setChannel(typeof answer === "string" ? answer : "");
      },
      (err: unknown) => console.error("Reading the distribution channel failed", err),
    );
  }, [api]);

  // Up and Down move between the tabs and show the one reached.
  const tabKeys = (e: KeyboardEvent) => {
    const i = tabs.findIndex((t) => t.id === tab);
    const step = { ArrowDown: 1, ArrowUp: -1, Home: -i, End: tabs.length - 1 - i }[e.key];
    if (step === undefined) return;
    e.preventDefault();
    const next = tabs[(i + step + tabs.length) % tabs.length]!.id;
    setTab(next);
    document.getElementById(`${ids}-tab-${next}`)?.focus();
  };

  const current = tabs.find((t) => t.id === tab)!;
  return (
    <div className="settings">
      <div className="settings__holder" aria-hidden="true">
        <span className="settings__holder-bar" />
      </div>
      <div className="settings__body">
        <nav className="settings__sidebar" aria-label="Settings">
          <ListButton startContent={<CloseIcon />} onClick={() => api.closeSettings()}>
            Close
          </ListButton>
          <div className="settings__tabs" role="tablist" aria-orientation="vertical" aria-label="Settings sections" onKeyDown={tabKeys}>
            {tabs.map((t) => (
              <ListButton
                key={t.id}
                role="tab"
                id={`${ids}-tab-${t.id}`}
                aria-selected={t.id === tab}
                aria-controls={`${ids}-panel`}
                tabIndex={t.id === tab ? 0 : -1}
                active={t.id === tab}
                startContent={t.icon}
                onClick={() => setTab(t.id)}
              >
                {t.label}
              </ListButton>
            ))}
          </div>
          <div className="settings__sidebar-bottom">
            <ListButton startContent={<StarIcon />} onClick={() => api.openUrl(RATE_APP_URL)}>
              Rate app
            </ListButton>
            <ListButton startContent={<GlobeIcon />} onClick={() => api.openUrl(WEBSITE)}>
              Website
            </ListButton>
            <ListButton startContent={<MailIcon />} onClick={() => api.openUrl(`mailto:${EMAIL}`)}>
              Send feedback
            </ListButton>
            {channel === "direct" &&
              (updates ? <UpdateRow /> : <p className="settings__unavailable">Updates aren't available in this build.</p>)}
            <div className="settings__version">{`v.${APP_VERSION}`}</div>
          </div>
        </nav>
        <main className="settings__panel" ref={panel}>
          <div
            key={tab}
            className="settings__tab"
            role="tabpanel"
            id={`${ids}-panel`}
            aria-labelledby={`${ids}-tab-${tab}`}
            tabIndex={0}
          >
            {current.panel()}
          </div>
        </main>
      </div>
    </div>
  );
}
