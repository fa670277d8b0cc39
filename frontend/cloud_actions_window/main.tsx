import { createRoot } from "react-dom/client";
import { AccentProvider } from "../shared/client/accent";
import { CloudActionsApp } from "./app";

createRoot(document.getElementById("root")!).render(
  <AccentProvider>
    <CloudActionsApp />
  </AccentProvider>,
);
