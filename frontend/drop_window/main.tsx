import { MotionConfig } from "framer-motion";
import { renderPage } from "../shared/client/page_root";
import "../shared/ui/components.css";
import { DropPage } from "./drop_page";
import { firstLoad } from "./early";
import { type FirstLoad, firstAnswers } from "./shelf_folders";

const render = (first: FirstLoad) =>
  renderPage(
    <MotionConfig reducedMotion="user">
      <DropPage firstLoad={first} />
    </MotionConfig>,
  );

// The first render waits for the early answers, so that it lays out the first tiles with the
// window's parts instead of an empty window first; a failed answer is the page's to report.
firstAnswers(firstLoad).then(
  (answered) => render({ ...firstLoad, answered }),
  () => render(firstLoad),
);
