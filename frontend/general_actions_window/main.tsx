import { renderPage } from "../shared/client/page_root";
import { GeneralActions } from "./general_actions";

renderPage(<GeneralActions />);
