import { createRoot } from "react-dom/client";
import { AccentProvider } from "../shared/client/accent";
import { QuickActions } from "./quick_actions";

createRoot(document.getElementById("root")!).render(
  <AccentProvider>
    <QuickActions />
  </AccentProvider>,
);
