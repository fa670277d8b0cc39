// The hotkey recorder's names for a key press and the texts it shows.

// Keys that are modifiers themselves: only their flag is recorded, never their own name.
const modifierKeys = new Set(["Control", "Shift", "Alt", "Meta", "OS", "Super", "Hyper"]);

// The Super key under X11. WebKitGTK names it "Meta" (older versions "OS") but reports a
// combination with it, such as Super+K, as "k" with `metaKey` false, so the recorder keeps
// track of a held Super key itself.
export function isSuperKey(event: Pick<KeyboardEvent, "key" | "code">): boolean {
  return (
    event.key === "Meta" ||
    event.key === "OS" ||
    event.key === "Super" ||
    event.key === "Hyper" ||
    /^(Meta|OS)(Left|Right)$/.test(event.code)
  );
}

export type KeyPress = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "shiftKey" | "altKey" | "metaKey">;

// "ctrl", "shift", "alt", "meta" for the modifiers held, in this order, then the key's own name.
export function namesForKey(event: KeyPress, superHeld: boolean): string[] {
  const names: string[] = [];
  if (event.ctrlKey) names.push("ctrl");
  if (event.shiftKey) names.push("shift");
  if (event.altKey) names.push("alt");
  if (event.metaKey || superHeld || isSuperKey(event)) names.push("meta");
  if (!modifierKeys.has(event.key) && !isSuperKey(event)) names.push(event.key.toLowerCase());
  return names;
}

export function recordingLabel(names: readonly string[]): string {
  return names.length === 0 ? "Recording..." : names.join(" + ").toUpperCase();
}

export function hotkeyLabel(text: string): string {
  return text === "" ? "Record" : text.replaceAll("+", " + ").toUpperCase();
}
