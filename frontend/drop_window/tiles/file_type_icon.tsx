// A document shape with a folded corner, showing the extension's brand logo or its letters.
import { getFileTypeLogoKey } from "../preview";
import { BrandLogo } from "./icons";

export function FileTypeIcon({ extension }: { extension: string }) {
  const logo = getFileTypeLogoKey(extension);
  return (
    <svg className="file-type-icon" width="51" height="63" viewBox="0 0 51 63" aria-hidden="true">
      <path d="M4 0h31l16 16v43a4 4 0 0 1-4 4H4a4 4 0 0 1-4-4V4a4 4 0 0 1 4-4z" fill="var(--bg-level-4)" />
      <path d="M35 0l16 16H39a4 4 0 0 1-4-4z" fill="var(--content-200)" />
      {logo ? (
        <BrandLogo logo={logo} x={13} y={30} />
      ) : (
        <text x="24" y="46" textAnchor="middle" dominantBaseline="middle" fontSize="10" fontWeight="500" fill="var(--content-600)">
          {extension.toUpperCase().slice(0, 4)}
        </text>
      )}
    </svg>
  );
}
