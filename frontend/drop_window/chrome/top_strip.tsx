// The strip across the top of the window with the active folder's colour.
import type { ChromeProps } from "./chrome_props";

export function TopStrip({ page }: ChromeProps) {
  return (
    <div className="holder">
      {/* A style property, never CSS text: a colour from the settings can't add rules. */}
      <span className="holder__bar" style={{ backgroundColor: page.holderColor || "var(--border-100)" }} />
    </div>
  );
}
