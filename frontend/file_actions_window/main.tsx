import { createRoot } from "react-dom/client";
import { AccentProvider } from "../shared/client/accent";
import { FileActionsApp } from "./app";

createRoot(document.getElementById("root")!).render(
  <AccentProvider>
    <FileActionsApp />
  </AccentProvider>,
);
