// The tiles' small pictures, built as SVG elements: a tile is drawn by `TileView` without React.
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
    svg("path", { d: "M4 8.5l2.5 2.5L12 5.5", ...stroke, "stroke-linejoin": "round" }),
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

// Each brand is drawn as a rounded badge in its colour with its short mark.
const brands: Record<LogoKey, { color: string; mark: string }> = {
  illustrator: { color: "#ff9a00", mark: "Ai" },
  photoshop: { color: "#31a8ff", mark: "Ps" },
  "after-effects": { color: "#9999ff", mark: "Ae" },
  premiere: { color: "#9999ff", mark: "Pr" },
  indesign: { color: "#ff3366", mark: "Id" },
  "adobe-xd": { color: "#ff61f6", mark: "Xd" },
  acrobat: { color: "#ec1c24", mark: "A" },
  word: { color: "#2b579a", mark: "W" },
  excel: { color: "#217346", mark: "X" },
  powerpoint: { color: "#d24726", mark: "P" },
  figma: { color: "#a259ff", mark: "F" },
  sketch: { color: "#f7b500", mark: "S" },
  archive: { color: "#8d6e63", mark: "Z" },
  video: { color: "#7c4dff", mark: "\u25B6" },
  audio: { color: "#00bfa5", mark: "\u266A" },
  blender: { color: "#ea7600", mark: "B" },
  autocad: { color: "#e51050", mark: "A" },
};

function brandLogo(logo: LogoKey, x: number, y: number) {
  const brand = brands[logo];
  return svg(
    "g",
    { transform: `translate(${x} ${y})`, "data-logo": logo },
    svg("rect", { width: 22, height: 22, rx: 5, fill: brand.color }),
    svg("text", { x: 11, y: 15.5, "text-anchor": "middle", "font-size": 11, "font-weight": 600, fill: "#fff" }, brand.mark),
  );
}

// A document shape with a folded corner, showing the extension's brand logo or its letters.
export function fileTypeIcon(extension: string) {
  const logo = getFileTypeLogoKey(extension);
  const mark = logo
    ? brandLogo(logo, 13, 30)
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
