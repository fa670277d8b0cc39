import { createRoot } from "react-dom/client";
import { AccentProvider } from "../shared/client/accent";
import { PositionActions } from "./position_actions";

createRoot(document.getElementById("root")!).render(
  <AccentProvider>
    <PositionActions />
  </AccentProvider>,
);
