import { createRoot } from "react-dom/client";
import { AccentProvider } from "../shared/client/accent";
import { OptionsMenu } from "./options_menu";

createRoot(document.getElementById("root")!).render(
  <AccentProvider>
    <OptionsMenu />
  </AccentProvider>,
);
