export type Tool = "select" | "pen" | "highlighter" | "arrow" | "rect" | "ellipse" | "text" | "blur" | "crop";

export const TOOL_KEYS: Record<string, Tool> = {
  v: "select",
  p: "pen",
  h: "highlighter",
  a: "arrow",
  r: "rect",
  o: "ellipse",
  t: "text",
  c: "crop",
  b: "blur",
};

export const TOOL_BUTTONS: Array<{ tool: Tool; label: string; key: string }> = [
  { tool: "select", label: "Select", key: "V" },
  { tool: "pen", label: "Pen", key: "P" },
  { tool: "highlighter", label: "Highlighter", key: "H" },
  { tool: "arrow", label: "Arrow", key: "A" },
  { tool: "rect", label: "Rectangle", key: "R" },
  { tool: "ellipse", label: "Ellipse", key: "O" },
  { tool: "text", label: "Text", key: "T" },
  { tool: "blur", label: "Pixelate", key: "B" },
  { tool: "crop", label: "Crop", key: "C" },
];

export function cursorFor(tool: Tool, spaceHeld: boolean, panning: boolean): string {
  if (panning) return "grabbing";
  if (spaceHeld) return "grab";
  if (tool === "select") return "default";
  return tool === "text" ? "text" : "crosshair";
}
