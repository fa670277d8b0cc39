// Handwriting faces bundled with the page, so typed signatures look the same everywhere.
import "@fontsource/dancing-script/latin-400.css";
import "@fontsource/caveat/latin-400.css";
import "@fontsource/kalam/latin-400.css";

export const SIGNATURE_FONTS = ["Dancing Script", "Caveat", "Kalam"] as const;
export type SignatureFont = (typeof SIGNATURE_FONTS)[number];

export function fontStack(font: SignatureFont): string {
  return `"${font}", cursive`;
}

// A canvas draws in the fallback face without a word while a face is still loading.
export async function faceReady(font: SignatureFont, size: number): Promise<void> {
  await document.fonts.load(`${size}px "${font}"`);
}
