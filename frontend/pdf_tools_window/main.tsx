import { createRoot } from "react-dom/client";
import { AccentProvider } from "../shared/client/accent";
import { PdfToolsApp } from "./app";

createRoot(document.getElementById("root")!).render(
  <AccentProvider>
    <PdfToolsApp />
  </AccentProvider>,
);
