// The window's own minimise, maximise and close buttons, drawn as 10-unit line icons.
const api = () => window.electronAPI;

function Glyph({ d }: { d: string }) {
  return (
    <svg viewBox="0 0 10 10" width="10" height="10" aria-hidden="true" focusable="false">
      <path d={d} fill="none" stroke="currentColor" strokeWidth="1" />
    </svg>
  );
}

export function WindowButtons() {
  return (
    <div className="window-buttons">
      <button type="button" className="window-button" aria-label="Minimize" title="Minimize" onClick={() => api().minimizeEditor()}>
        <Glyph d="M0 5.5h10" />
      </button>
      <button
        type="button"
        className="window-button"
        aria-label="Maximize"
        title="Maximize"
        onClick={() => api().toggleMaximizeEditor()}
      >
        <Glyph d="M.5 .5h9v9h-9z" />
      </button>
      <button
        type="button"
        className="window-button window-button--close"
        aria-label="Close"
        title="Close"
        onClick={() => api().closeEditor()}
      >
        <Glyph d="M.5 .5l9 9M9.5 .5l-9 9" />
      </button>
    </div>
  );
}
