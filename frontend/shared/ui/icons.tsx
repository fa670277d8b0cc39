// The pages' one icon set: line icons on a 16-unit square in the current text colour, and the
// cloud providers' marks in their own colours.
import type { ReactNode, SVGProps } from "react";

type IconProps = SVGProps<SVGSVGElement>;

function icon(paths: ReactNode) {
  return function Icon(props?: IconProps) {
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
export const MoveIcon = icon(<path d="M2.75 8h9.5M9 4.75 12.25 8 9 11.25M14 3v10" />);
export const TrashIcon = icon(
  <path d="M2.75 4.25h10.5M6.25 4.25V2.75h3.5v1.5M4 4.25l.7 8.6a1 1 0 0 0 1 .9h4.6a1 1 0 0 0 1-.9l.7-8.6" />,
);
// Also drawn without React, on the tiles.
export const CHECK_PATH = "m3.5 8.5 3 3 6-7";
export const CheckIcon = icon(<path d={CHECK_PATH} />);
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
export const StackIcon = icon(<path d="M8 2.5l5.5 3L8 8.5 2.5 5.5zM2.5 8.25 8 11.25l5.5-3M2.5 11 8 14l5.5-3" />);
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
export const BackIcon = icon(<path d="M9.75 3.5 5.25 8l4.5 4.5" />);
export const EditIcon = icon(<path d="M2.75 13.25h10.5M9.75 2.75l2.5 2.5-6.5 6.5h-2.5v-2.5z" />);
export const PropertiesIcon = icon(
  <>
    <circle cx="8" cy="8" r="5.75" />
    <path d="M8 7.25v4" />
    <path d="M8 4.9v.1" strokeWidth={1.8} />
  </>,
);
export const ZipIcon = icon(
  <>
    <path d="M4 1.75h5.5l3 3v9a.75.75 0 0 1-.75.75H4.25a.75.75 0 0 1-.75-.75V2.5a.75.75 0 0 1 .75-.75z" />
    <path d="M7 3.5h1.25M7 5.5h1.25M7 7.5h1.25" />
    <rect x="6.5" y="9.5" width="2.5" height="2.5" rx=".5" />
  </>,
);
export const PdfIcon = icon(
  <>
    <path d="M4.25 1.75H9.5l3 3v9.5H4.25a.75.75 0 0 1-.75-.75v-11a.75.75 0 0 1 .75-.75z" />
    <path d="M9.5 1.75v3h3M6 9.5h4M6 11.75h2.5" />
  </>,
);
export const CompressIcon = icon(
  <path d="M8 1.75v4.5M5.75 4 8 6.25 10.25 4M8 14.25v-4.5M5.75 12 8 9.75 10.25 12M2.75 8h10.5" />,
);
export const MergeIcon = icon(
  <path d="M3.25 2.75v2.5a3 3 0 0 0 3 3h3.5M12.75 2.75v2.5a3 3 0 0 1-3 3M8 8.25v5M5.75 11 8 13.25 10.25 11" />,
);
export const NameIcon = icon(<path d="M3 12.5 6.5 3.5h1L11 12.5M4.5 9H10" />);
export const AscendingIcon = icon(<path d="M4.5 12.5v-9M2.5 5.5l2-2 2 2M9 4.5h4.5M9 8h3.25M9 11.5h2" />);
export const DescendingIcon = icon(<path d="M4.5 3.5v9M2.5 10.5l2 2 2-2M9 4.5h2M9 8h3.25M9 11.5h4.5" />);

// The empty drop zone's picture: a file dropping into a frame.
export function FramesIcon() {
  return (
    <svg viewBox="0 0 32 32" fill="none" stroke="currentColor" strokeWidth={1.6} strokeLinejoin="round" aria-hidden="true" focusable="false">
      <rect x="9" y="6" width="17" height="17" rx="3" strokeDasharray="3 2.5" />
      <rect x="5" y="10" width="17" height="17" rx="3" fill="var(--bg-level-1)" />
      <path d="M13.5 15v7M10.5 19l3 3 3-3" strokeLinecap="round" />
    </svg>
  );
}

export const DriveIcon = () => (
  <svg viewBox="0 0 16 16" aria-hidden="true" focusable="false">
    <path d="M5.6 1.9h4.8L15 9.8l-2.4 4.2z" fill="#fbbc04" />
    <path d="M5.6 1.9 1 9.8l2.4 4.2 4.6-8z" fill="#1fa463" />
    <path d="M3.4 14h9.2L15 9.8H5.8z" fill="#4285f4" />
  </svg>
);
export const OneDriveIcon = () => (
  <svg viewBox="0 0 16 16" aria-hidden="true" focusable="false">
    <path d="M4.3 12.75a3 3 0 0 1-.45-5.97 4.25 4.25 0 0 1 8.02-.83 3.4 3.4 0 0 1 .38 6.8z" fill="#0f78d4" />
  </svg>
);
export const DropboxIcon = () => (
  <svg viewBox="0 0 16 16" aria-hidden="true" focusable="false" fill="#0061fe">
    <path d="M4.6 1.9 1 4.2l3.6 2.3L8 4.2zM11.4 1.9 8 4.2l3.4 2.3L15 4.2zM1 8.8l3.6 2.3L8 8.8 4.6 6.5zM11.4 6.5 8 8.8l3.4 2.3L15 8.8zM4.6 11.8 8 14.1l3.4-2.3L8 9.5z" />
  </svg>
);
