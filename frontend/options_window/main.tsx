import { renderPage } from "../shared/client/page_root";
import { OptionsMenu } from "./options_menu";

renderPage(<OptionsMenu />);
