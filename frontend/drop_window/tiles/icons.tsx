// The tiles' small pictures.
import type { LogoKey } from "../preview";

export function CheckIcon() {
  return (
    <svg viewBox="0 0 16 16" aria-hidden="true">
      <path d="M4 8.5l2.5 2.5L12 5.5" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

export function LinkIcon() {
  return (
    <svg viewBox="0 0 24 24" aria-hidden="true">
      <path
        d="M10 14a4 4 0 0 0 5.66 0l3-3a4 4 0 0 0-5.66-5.66l-1 1M14 10a4 4 0 0 0-5.66 0l-3 3a4 4 0 0 0 5.66 5.66l1-1"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.8"
        strokeLinecap="round"
      />
    </svg>
  );
}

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

export function BrandLogo({ logo, x, y }: { logo: LogoKey; x: number; y: number }) {
  const brand = brands[logo];
  return (
    <g transform={`translate(${x} ${y})`} data-logo={logo}>
      <rect width="22" height="22" rx="5" fill={brand.color} />
      <text x="11" y="15.5" textAnchor="middle" fontSize="11" fontWeight="600" fill="#fff">
        {brand.mark}
      </text>
    </g>
  );
}
