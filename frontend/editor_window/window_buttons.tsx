// The window's own minimise, maximise and close buttons, drawn as 10-unit line icons.
import { useApi } from "../shared/client/api_context";
import type { ElectronAPI } from "../shared/client/facade";

const BUTTONS = [
  { label: "Minimize", glyph: "M0 5.5h10", className: "window-button", act: (api: ElectronAPI) => api.minimizeEditor() },
  { label: "Maximize", glyph: "M.5 .5h9v9h-9z", className: "window-button", act: (api: ElectronAPI) => api.toggleMaximizeEditor() },
  {
    label: "Close",
    glyph: "M.5 .5l9 9M9.5 .5l-9 9",
    className: "window-button window-button--close",
    act: (api: ElectronAPI) => api.closeEditor(),
  },
];

export function WindowButtons() {
  const api = useApi();
  return (
    <div className="window-buttons">
      {BUTTONS.map(({ label, glyph, className, act }) => (
        <button key={label} type="button" className={className} aria-label={label} title={label} onClick={() => act(api)}>
          <svg viewBox="0 0 10 10" width="10" height="10" aria-hidden="true" focusable="false">
            <path d={glyph} fill="none" stroke="currentColor" strokeWidth="1" />
          </svg>
        </button>
      ))}
    </div>
  );
}
