// The signature dialog alone on a page, for the page tests: each placed image is kept in
// window.__placed and each cancel counted in window.__cancels.
import { createRoot } from "react-dom/client";
import "../../../shared/ui/style.css";
import "../../../editor_window/editor.css";
import { SignatureDialog } from "../../../editor_window/signature/signature_dialog";

declare global {
  interface Window {
    __placed: Blob[];
    __cancels: number;
  }
}

window.__placed = [];
window.__cancels = 0;
createRoot(document.getElementById("root")!).render(
  <SignatureDialog onPlace={(image) => window.__placed.push(image)} onCancel={() => (window.__cancels += 1)} />,
);
