// The image editor's tools: their names, keys and toolbar order, the state object behind each and
// the cursor each shows.
import { CropTool } from "./crop_tool";
import { DrawTool } from "./draw_tool";
import { SelectTool } from "./select_tool";
import { TextTool } from "./text_tool";
import type { ToolHost } from "./tool_state";

export type Tool = "select" | "pen" | "highlighter" | "arrow" | "rect" | "ellipse" | "text" | "blur" | "crop";

// In the toolbar's order; `key` chooses the tool.
export const TOOL_LIST: ReadonlyArray<{ tool: Tool; label: string; key: string }> = [
  { tool: "select", label: "Select", key: "v" },
  { tool: "pen", label: "Pen", key: "p" },
  { tool: "highlighter", label: "Highlighter", key: "h" },
  { tool: "arrow", label: "Arrow", key: "a" },
  { tool: "rect", label: "Rectangle", key: "r" },
  { tool: "ellipse", label: "Ellipse", key: "o" },
  { tool: "text", label: "Text", key: "t" },
  { tool: "blur", label: "Pixelate", key: "b" },
  { tool: "crop", label: "Crop", key: "c" },
];

export type ToolStates = ReturnType<typeof createTools>;

export function createTools(host: ToolHost) {
  return {
    select: new SelectTool(host),
    pen: new DrawTool(host, "pen"),
    highlighter: new DrawTool(host, "highlighter"),
    arrow: new DrawTool(host, "arrow"),
    rect: new DrawTool(host, "rect"),
    ellipse: new DrawTool(host, "ellipse"),
    text: new TextTool(host),
    blur: new DrawTool(host, "blur"),
    crop: new CropTool(host),
  } satisfies Record<Tool, unknown>;
}

export function cursorFor(tool: Tool, spaceHeld: boolean, panning: boolean): string {
  if (panning) return "grabbing";
  if (spaceHeld) return "grab";
  if (tool === "select") return "default";
  return tool === "text" ? "text" : "crosshair";
}
