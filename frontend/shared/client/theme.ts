export const THEME_CHANGED = "tovik:theme-changed";

// "dark" and "light" pin the palette; anything else lets it follow the system's preference.
export function applyTheme(root: HTMLElement, theme: unknown): void {
  if (theme === "dark" || theme === "light") root.setAttribute("data-theme", theme);
  else root.removeAttribute("data-theme");
}
