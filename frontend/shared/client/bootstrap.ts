import { suppressContextMenu } from "./context_menu";
import { DropTracker, preventDropNavigation, withDropImport } from "./drop";
import { createElectronAPI } from "./facade";
import { STORAGE_URL_PREFIX } from "./storage_url";
import { applyTheme, THEME_CHANGED } from "./theme";
import { createShellTransport, installDispatcher, type TransportOptions } from "./transport";

// Connects the page to the native side; runs once, before the page's own script.
export function bootstrap(win: Window, options: TransportOptions = {}): void {
  win.__tovikStorageUrlPrefix = STORAGE_URL_PREFIX;
  suppressContextMenu(win);
  preventDropNavigation(win);

  const transport = createShellTransport({ win, ...options });
  const tracker = new DropTracker();
  tracker.install(win.document);
  win.electronAPI = createElectronAPI(withDropImport(transport, tracker), tracker.pathFor);
  installDispatcher(transport, win);

  const root = win.document.documentElement;
  try {
    applyTheme(root, transport.sendSync("get-theme"));
  } catch (err) {
    console.error("reading the theme setting failed", err);
  }
  transport.on(THEME_CHANGED, (_event, theme) => applyTheme(root, theme));
}
