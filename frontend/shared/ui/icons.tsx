// Line icons of the popups and the settings page: 16-unit strokes in the current text colour.
import type { ReactNode, SVGProps } from "react";
import type { QuickAction } from "../client/constants";

type IconProps = SVGProps<SVGSVGElement>;

function icon(paths: ReactNode) {
  return function Icon(props: IconProps) {
    return (
      <svg
        viewBox="0 0 16 16"
        width="16"
        height="16"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.4"
        strokeLinecap="round"
        strokeLinejoin="round"
        aria-hidden="true"
        focusable="false"
        {...props}
      >
        {paths}
      </svg>
    );
  };
}

export const FoldersIcon = icon(
  <>
    <path d="M2 5.5V12a1 1 0 0 0 1 1h9" />
    <path d="M4 3.5a1 1 0 0 1 1-1h2.2l1.3 1.5H13a1 1 0 0 1 1 1V10a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1z" />
  </>,
);
export const FolderIcon = icon(
  <path d="M2 4a1 1 0 0 1 1-1h3l1.5 1.6H13a1 1 0 0 1 1 1V12a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1z" />,
);
export const GridIcon = icon(
  <>
    <rect x="2.5" y="2.5" width="4.5" height="4.5" rx="1" />
    <rect x="9" y="2.5" width="4.5" height="4.5" rx="1" />
    <rect x="2.5" y="9" width="4.5" height="4.5" rx="1" />
    <rect x="9" y="9" width="4.5" height="4.5" rx="1" />
  </>,
);
export const PinIcon = icon(
  <>
    <path d="M6 2.5h4l-.6 4 2.1 2H4.5l2.1-2z" />
    <path d="M8 8.5v5" />
  </>,
);
export const SettingsIcon = icon(
  <>
    <circle cx="8" cy="8" r="2" />
    <path d="M8 1.8v1.6M8 12.6v1.6M14.2 8h-1.6M3.4 8H1.8M12.4 3.6l-1.1 1.1M4.7 11.3l-1.1 1.1M12.4 12.4l-1.1-1.1M4.7 4.7 3.6 3.6" />
  </>,
);
export const StarIcon = icon(
  <path d="m8 2 1.8 3.8 4.1.5-3 2.9.8 4.1L8 11.3l-3.7 2 .8-4.1-3-2.9 4.1-.5z" />,
);
export const GlobeIcon = icon(
  <>
    <circle cx="8" cy="8" r="6" />
    <path d="M2 8h12M8 2c1.7 1.8 2.5 3.8 2.5 6S9.7 12.2 8 14c-1.7-1.8-2.5-3.8-2.5-6S6.3 3.8 8 2" />
  </>,
);
export const MailIcon = icon(
  <>
    <rect x="2" y="3.5" width="12" height="9" rx="1.5" />
    <path d="m2.5 4.5 5.5 4 5.5-4" />
  </>,
);
export const ChevronRightIcon = icon(<path d="m6 4 4 4-4 4" />);
export const ChevronDownIcon = icon(<path d="m4 6 4 4 4-4" />);
export const ClipboardIcon = icon(
  <>
    <rect x="3.5" y="3" width="9" height="11" rx="1.5" />
    <path d="M6 3V2h4v1M6 7h4M6 10h3" />
  </>,
);
export const CopyIcon = icon(
  <>
    <rect x="5.5" y="5.5" width="8" height="8" rx="1.5" />
    <path d="M10.5 5.5V3.5a1 1 0 0 0-1-1h-6a1 1 0 0 0-1 1v6a1 1 0 0 0 1 1h2" />
  </>,
);
export const MoveIcon = icon(
  <>
    <path d="M2 4a1 1 0 0 1 1-1h3l1.5 1.6H13a1 1 0 0 1 1 1V12a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1z" />
    <path d="M6 9h4M8.5 7.5 10 9l-1.5 1.5" />
  </>,
);
export const TrashIcon = icon(
  <>
    <path d="M2.5 4.5h11M6 4.5V3h4v1.5M4 4.5l.6 8.6a1 1 0 0 0 1 .9h4.8a1 1 0 0 0 1-.9l.6-8.6" />
  </>,
);
export const CheckIcon = icon(<path d="m3.5 8.5 3 3 6-7" />);
export const PenIcon = icon(<path d="m10.5 2.5 3 3L6 13H3v-3zM9 4l3 3" />);
export const ErrorIcon = icon(<path d="M8 4.5v4.5M8 11.5v.1" />);
export const CloseIcon = icon(<path d="m4 4 8 8M12 4l-8 8" />);
export const UpdateIcon = icon(
  <>
    <path d="M13.5 8A5.5 5.5 0 0 1 3.6 11.3M2.5 8a5.5 5.5 0 0 1 9.9-3.3" />
    <path d="M12.5 2v2.7H9.8M3.5 14v-2.7h2.7" />
  </>,
);
export const AlignLeftIcon = icon(<path d="M3 4h10M3 8h6M3 12h8" />);
export const AlignCenterIcon = icon(<path d="M3 4h10M5 8h6M4 12h8" />);
export const AlignRightIcon = icon(<path d="M3 4h10M7 8h6M5 12h8" />);
export const PlusIcon = icon(<path d="M8 3v10M3 8h10" />);
export const UploadIcon = icon(<path d="M8 10.5V3M5 5.5 8 2.5l3 3M3 10v3h10v-3" />);
export const StackIcon = icon(
  <>
    <rect x="4" y="5" width="8" height="8" rx="1.5" />
    <path d="M5.5 3h5M6.5 1.5h3" />
  </>,
);
export const CloudIcon = icon(<path d="M4.5 12.5a3 3 0 0 1-.4-6A4 4 0 0 1 11.8 6a3.3 3.3 0 0 1 .2 6.5z" />);
export const CloudOffIcon = icon(
  <>
    <path d="M6 4.5A4 4 0 0 1 11.8 6a3.3 3.3 0 0 1 1.9 5.6M10.5 12.5h-6a3 3 0 0 1-.9-5.9" />
    <path d="M2.5 2.5l11 11" />
  </>,
);
export const SlidersIcon = icon(
  <>
    <path d="M3 4.5h6M12 4.5h1M3 11.5h1M7 11.5h6" />
    <circle cx="10.5" cy="4.5" r="1.5" />
    <circle cx="5.5" cy="11.5" r="1.5" />
  </>,
);
export const UnlinkIcon = icon(
  <>
    <path d="M6.5 9.5 9.5 6.5M7 4.5l1-1a2.8 2.8 0 0 1 4 4l-1 1M9 11.5l-1 1a2.8 2.8 0 0 1-4-4l1-1" />
    <path d="M2.5 2.5l11 11" />
  </>,
);
export const StopIcon = icon(<rect x="4.5" y="4.5" width="7" height="7" rx="1.5" />);

// The icon each quick action shows on its footer button and in its picker.
export const quickActionIcons: Record<QuickAction, (props: IconProps) => ReactNode> = {
  folders: FoldersIcon,
  "add-from-clipboard": ClipboardIcon,
  "copy-to": CopyIcon,
  "move-to": MoveIcon,
  "clear-folder": TrashIcon,
};
