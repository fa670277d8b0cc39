// Preferences: the hotkey, the shake gesture, what happens after adding a file, the game
// detector with its blocklist, and the footer's quick actions.
import { type MouseEvent, useEffect, useState } from "react";
import { APP_NAME, type AppBehavior, type QuickAction, type ShakeSensitivity } from "../shared/client/constants";
import { RoundButton } from "../shared/ui/components";
import { CloseIcon, PlusIcon, SlidersIcon, StackIcon } from "../shared/ui/icons";
import { quickActionLooks, quickActions } from "../shared/ui/quick_actions";
import { allCapabilities, type Capabilities, readCapabilities } from "../shared/client/capabilities";
import { type Choice, ChoiceList, OptionRow, TabHeader, Toggle, useTabValues } from "./controls";
import { HotkeyRecorder } from "./hotkey_recorder";
import { useApi } from "../shared/client/api_context";
import { removeOnAbort } from "../shared/client/listening";

const sensitivityChoices: readonly Choice<ShakeSensitivity>[] = [
  { value: "normal", label: "Normal" },
  { value: "high", label: "High" },
  { value: "very-high", label: "Very High" },
];

const behaviorChoices: readonly Choice<AppBehavior>[] = [
  { value: "stays", label: "Stays" },
  { value: "closes", label: "Closes" },
];

const knownActions = new Set<unknown>(quickActions);

const report = (what: string) => (err: unknown) => console.error(`${what} failed`, err);

function QuickActionButton({ side, action }: { side: "left" | "right"; action: QuickAction | null }) {
  const api = useApi();
  const Icon = action ? quickActionLooks[action].icon : null;
  const open = (e: MouseEvent<HTMLButtonElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    api.openQuickActions(side, { x: Math.round(r.left), y: Math.round(r.bottom + 8) });
  };
  const label = `${side === "left" ? "Left" : "Right"} quick action${action ? `: ${quickActionLooks[action].setting}` : ""}`;
  return (
    <RoundButton className="quick-preview__button" aria-label={label} title={label} onClick={open}>
      {Icon && <Icon />}
    </RoundButton>
  );
}

export function PreferencesTab() {
  const api = useApi();
  const [capabilities, setCapabilities] = useState<Capabilities>(allCapabilities);
  const [hotkey, setHotkey] = useState("");
  const [hotkeyOn, setHotkeyOn] = useState(true);
  const [sensitivity, setSensitivity] = useState<ShakeSensitivity>("normal");
  const [behavior, setBehavior] = useState<AppBehavior>("stays");
  const [detector, setDetector] = useState(false);
  const [blocklist, setBlocklist] = useState<string[]>([]);
  const [left, setLeft] = useState<QuickAction | null>(null);
  const [right, setRight] = useState<QuickAction | null>(null);

  const showQuickActions = (l: unknown, r: unknown) => {
    if (knownActions.has(l)) setLeft(l as QuickAction);
    if (knownActions.has(r)) setRight(r as QuickAction);
  };

  useTabValues(
    {
      capabilities: () => api.getPlatformCapabilities(),
      hotkey: () => api.getModifierKey(),
      hotkeyOn: () => api.getModifierKeyEnabled(),
      sensitivity: () => api.getShakeSensitivity(),
      behavior: () => api.getAppBehavior(),
      detector: () => api.getGameDetectorEnabled(),
      blocklist: () => api.getGameDetectorBlocklist(),
      left: () => api.getQuickActionLeft(),
      right: () => api.getQuickActionRight(),
    },
    (v) => {
      if ("capabilities" in v) setCapabilities(readCapabilities(v.capabilities));
      if (typeof v.hotkey === "string") setHotkey(v.hotkey);
      if (typeof v.hotkeyOn === "boolean") setHotkeyOn(v.hotkeyOn);
      if (sensitivityChoices.some((c) => c.value === v.sensitivity)) setSensitivity(v.sensitivity as ShakeSensitivity);
      if (behaviorChoices.some((c) => c.value === v.behavior)) setBehavior(v.behavior as AppBehavior);
      if (typeof v.detector === "boolean") setDetector(v.detector);
      if (Array.isArray(v.blocklist)) setBlocklist(v.blocklist.filter((n): n is string => typeof n === "string"));
      showQuickActions(v.left, v.right);
    },
  );

  useEffect(() => {
    const effect = new AbortController();
    removeOnAbort(
      effect.signal,
      api.onQuickActionsClosed(() => {
        Promise.all([api.getQuickActionLeft(), api.getQuickActionRight()]).then(
          ([l, r]) => showQuickActions(l, r),
          report("Reading the quick actions"),
        );
      }),
    );
    return () => effect.abort();
  }, [api]);

  const saveBlocklist = (names: string[]) => {
    setBlocklist(names);
    api.setGameDetectorBlocklist(names).catch(report("Saving the blocklist"));
  };

  const addProgram = async () => {
    let name: unknown;
    try {
      name = await api.pickExeForBlocklist();
    } catch (err) {
      report("Choosing a program")(err);
      return;
    }
    // A cancelled picker answers null or "".
    if (typeof name !== "string" || name === "" || blocklist.includes(name)) return;
    saveBlocklist([...blocklist, name]);
  };

  return (
    <>
      <TabHeader title="Preferences" description="Manage your preferences and app behavior" icon={<SlidersIcon />} />
      <div className="settings-card">
        {capabilities.globalInput && (
          <>
            <OptionRow
              title="Modifier key open"
              description="Set a key combination to open the app"
              control={({ labelId }) => (
                <div className="settings-row__pair">
                  <HotkeyRecorder
                    text={hotkey}
                    enabled={hotkeyOn}
                    labelId={labelId}
                    onCommit={(text) => {
                      setHotkey(text);
                      api.setModifierKey(text).catch(report("Setting the hotkey"));
                    }}
                  />
                  <Toggle
                    labelId={labelId}
                    checked={hotkeyOn}
                    onChange={(on) => {
                      setHotkeyOn(on);
                      api.setModifierKeyEnabled(on).catch(report("Switching the hotkey"));
                    }}
                  />
                </div>
              )}
            />
            <OptionRow
              title="Shake gesture sensitivity"
              description="Adjust how sensitive the shake gesture detection is"
              control={({ labelId }) => (
                <ChoiceList
                  choices={sensitivityChoices}
                  value={sensitivity}
                  labelId={labelId}
                  onChoose={(value) => {
                    setSensitivity(value);
                    api.setShakeSensitivity(value).catch(report("Setting the shake sensitivity"));
                  }}
                />
              )}
            />
          </>
        )}
        <OptionRow
          title="App behavior after adding file"
          description="Choose whether the app stays open or closes after adding a file"
          control={({ labelId }) => (
            <ChoiceList
              choices={behaviorChoices}
              value={behavior}
              labelId={labelId}
              onChoose={(value) => {
                setBehavior(value);
                api.setAppBehavior(value).catch(report("Setting the app behavior"));
              }}
            />
          )}
        />
        <OptionRow
          title="Hide during fullscreen windows"
          description="Automatically hides when a fullscreen window is detected"
          control={(ids) => (
            <Toggle
              {...ids}
              checked={detector}
              onChange={(on) => {
                setDetector(on);
                api.setGameDetectorEnabled(on).catch(report("Switching the game detector"));
              }}
            />
          )}
        />
        {detector && (
          <OptionRow
            title="Borderless blocklist"
            description="Add process names of borderless windows to auto-hide the app"
            control={({ labelId }) => (
              <button type="button" className="settings-small-button" aria-describedby={labelId} onClick={() => void addProgram()}>
                <PlusIcon />
                Add
              </button>
            )}
          >
            {blocklist.length > 0 && (
              <ul className="blocklist" aria-label="Blocked programs">
                {blocklist.map((name) => (
                  <li key={name} className="blocklist__item">
                    <span className="blocklist__name">{name}</span>
                    <button
                      type="button"
                      className="blocklist__remove"
                      aria-label={`Remove ${name}`}
                      title="Remove"
                      onClick={() => saveBlocklist(blocklist.filter((n) => n !== name))}
                    >
                      <CloseIcon />
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </OptionRow>
        )}
      </div>
      <div className="settings-card quick-panel">
        <div className="settings-row__text">
          <div className="settings-row__title">Quick Actions</div>
          <div className="settings-row__description">Customize what each button does for quicker access.</div>
        </div>
        <div className="quick-preview">
          <QuickActionButton side="left" action={left} />
          <div className="quick-preview__middle" aria-hidden="true">
            <span className="quick-preview__count">24</span>
            <span className="quick-preview__name">{APP_NAME}</span>
            <StackIcon />
          </div>
          <QuickActionButton side="right" action={right} />
        </div>
      </div>
    </>
  );
}
