import { MotionConfig } from "framer-motion";
import { renderPage } from "../shared/client/page_root";
import "../shared/ui/components.css";
import { DropPage } from "./drop_page";
import { firstLoad } from "./early";

renderPage(
  <MotionConfig reducedMotion="user">
    <DropPage firstLoad={firstLoad} />
  </MotionConfig>,
);
