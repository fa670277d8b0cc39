import { renderPage } from "../shared/client/page_root";
import { PositionActions } from "./position_actions";

renderPage(<PositionActions />);
