import { createRoot } from "react-dom/client";
import { AccentProvider } from "../shared/client/accent";
import { MultiFileActionsApp } from "./app";

createRoot(document.getElementById("root")!).render(
  <AccentProvider>
    <MultiFileActionsApp />
  </AccentProvider>,
);
