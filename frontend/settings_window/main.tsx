import { createRoot } from "react-dom/client";
import { AccentProvider } from "../shared/client/accent";
import { SettingsPage } from "./settings_page";

createRoot(document.getElementById("root")!).render(
  <AccentProvider>
    <SettingsPage />
  </AccentProvider>,
);
