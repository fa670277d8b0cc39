import { MotionConfig } from "framer-motion";
import { renderPage } from "../shared/client/page_root";
import "../shared/ui/components.css";
import { DropPage } from "./drop_page";

renderPage(
  <MotionConfig reducedMotion="user">
    <DropPage />
  </MotionConfig>,
);
