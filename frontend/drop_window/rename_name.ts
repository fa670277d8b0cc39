// The in-place rename: the typed text replaces the base name and the extension stays.

// The extension, with its dot, when the last dot is not the name's first character.
export function splitName(name: string): { base: string; extension: string } {
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return { base: name, extension: "" };
  return { base: name.slice(0, dot), extension: name.slice(dot) };
}

export function renamedName(oldName: string, typed: string): string {
  const text = typed.trim();
  return text === "" ? oldName : text + splitName(oldName).extension;
}
