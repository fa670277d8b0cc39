// The tiles' small pictures, built as SVG elements: a tile is drawn by `TileView` without React.
import { CHECK_PATH } from "../../shared/ui/icons";
import { getFileTypeLogoKey, type LogoKey } from "../preview";

const SVG = "http://www.w3.org/2000/svg";

type Attributes = Record<string, string | number>;

function svg(tag: string, attributes: Attributes, ...children: (SVGElement | string)[]): SVGElement {
  const element = document.createElementNS(SVG, tag);
  for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, String(value));
  element.append(...children);
  return element;
}

const stroke = { fill: "none", stroke: "currentColor", "stroke-width": 1.8, "stroke-linecap": "round" };

export const checkIcon = () =>
  svg(
    "svg",
    { viewBox: "0 0 16 16", "aria-hidden": "true" },
    svg("path", { d: CHECK_PATH, ...stroke, "stroke-linejoin": "round" }),
  );

export const linkIcon = () =>
  svg(
    "svg",
    { viewBox: "0 0 24 24", "aria-hidden": "true" },
    svg("path", {
      d: "M10 14a4 4 0 0 0 5.66 0l3-3a4 4 0 0 0-5.66-5.66l-1 1M14 10a4 4 0 0 0-5.66 0l-3 3a4 4 0 0 0 5.66 5.66l1-1",
      ...stroke,
    }),
  );

// A dot of radius r at (x, y), as path data.
const dot = (x: number, y: number, r: number) => `M${x - r} ${y}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0`;

// Each kind is a rounded badge in its colour with a white line drawing of what such a file holds
// (`solid`: parts drawn filled) on a 22-unit square.
const kinds: Record<LogoKey, { color: string; lines: string; solid?: string }> = {
  illustrator: { color: "#ff9a00", lines: "M11 4l5 6.5L11 18l-5-7.5zM11 10.5v3" },
  photoshop: { color: "#31a8ff", lines: "M4.5 5.5h13v11h-13zM4.5 14.5l4-4 3 3 2-2 4 4", solid: dot(14, 8.5, 1.2) },
  "after-effects": {
    color: "#9999ff",
    lines: "M11 4v4M11 14v4M4 11h4M14 11h4M6.5 6.5l2 2M13.5 13.5l2 2M15.5 6.5l-2 2M8.5 13.5l-2 2",
  },
  premiere: { color: "#9999ff", lines: "M5 4.5h12v13H5zM8 4.5v13M14 4.5v13M5 8h3M5 11h3M5 14h3M14 8h3M14 11h3M14 14h3" },
  indesign: { color: "#ff3366", lines: "M5 5h12v12H5zM11 5v12M5 10h6" },
  "adobe-xd": { color: "#ff61f6", lines: "M5 5h5v5H5zM12 5h5v12h-5zM5 12h5v5H5z" },
  acrobat: { color: "#ec1c24", lines: "M7 4.5h5.5L16 8v9.5H7zM12.5 4.5V8H16M9.5 12h4M9.5 15h4" },
  word: { color: "#2b579a", lines: "M5.5 6.5h11M5.5 10h11M5.5 13.5h11M5.5 17h6" },
  excel: { color: "#217346", lines: "M5 5h12v12H5zM5 9h12M5 13h12M9.5 5v12" },
  powerpoint: { color: "#d24726", lines: "M5 17.5V5M5 17.5h12M8.5 14.5v-3M12 14.5V8M15.5 14.5v-5" },
  figma: { color: "#a259ff", lines: "M5 16C7 8 15 8 17 16M4 15h2v2H4zM16 15h2v2h-2zM10 8h2v2h-2z" },
  sketch: { color: "#f7b500", lines: "M7 5h8l3 4-7 9-7-9zM4 9h14M9 9l2 9 2-9M7 5l2 4M15 5l-2 4" },
  archive: { color: "#8d6e63", lines: "M7 4.5h8v13H7zM11 4.5v2M11 8.5v2M9.5 12.5h3v3h-3z" },
  video: { color: "#7c4dff", lines: "M4.5 5.5h13v11h-13z", solid: "M9 8v6l5-3z" },
  audio: { color: "#00bfa5", lines: "M9 15.5V6.5l8-2v9", solid: `${dot(7.5, 15.5, 1.8)}${dot(15.5, 13.5, 1.8)}` },
  blender: { color: "#ea7600", lines: "M11 4l6 3.5v7L11 18l-6-3.5v-7zM5 7.5l6 3.5 6-3.5M11 11v7" },
  autocad: { color: "#e51050", lines: "M11 7.2L6 18M11 7.2L16 18M7.5 14.5h7M11 4v1.8", solid: dot(11, 6.3, 1.2) },
};

function kindBadge(logo: LogoKey, x: number, y: number) {
  const kind = kinds[logo];
  const drawing = [
    svg("rect", { width: 22, height: 22, rx: 5, fill: kind.color }),
    svg("path", { d: kind.lines, fill: "none", stroke: "#fff", "stroke-width": 1.5, "stroke-linecap": "round", "stroke-linejoin": "round" }),
  ];
  if (kind.solid) drawing.push(svg("path", { d: kind.solid, fill: "#fff" }));
  return svg("g", { transform: `translate(${x} ${y})`, "data-logo": logo }, ...drawing);
}

// A document shape with a folded corner, showing the extension's kind badge or its letters.
export function fileTypeIcon(extension: string) {
  const logo = getFileTypeLogoKey(extension);
  const mark = logo
    ? kindBadge(logo, 13, 30)
    : svg(
        "text",
        {
          x: 24,
          y: 46,
          "text-anchor": "middle",
          "dominant-baseline": "middle",
          "font-size": 10,
          "font-weight": 500,
          fill: "var(--content-600)",
        },
        extension.toUpperCase().slice(0, 4),
      );
  return svg(
    "svg",
    { class: "file-type-icon", width: 51, height: 63, viewBox: "0 0 51 63", "aria-hidden": "true" },
    svg("path", { d: "M4 0h31l16 16v43a4 4 0 0 1-4 4H4a4 4 0 0 1-4-4V4a4 4 0 0 1 4-4z", fill: "var(--bg-level-4)" }),
    svg("path", { d: "M35 0l16 16H39a4 4 0 0 1-4-4z", fill: "var(--content-200)" }),
    mark,
  );
}
