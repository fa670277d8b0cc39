// The line icons of the file menus, drawn in the current text colour.
import type { ReactNode, SVGProps } from "react";

function Icon({ children, ...rest }: SVGProps<SVGSVGElement> & { children: ReactNode }) {
  return (
    <svg
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.4}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      {...rest}
    >
      {children}
    </svg>
  );
}

export const RenameIcon = () => (
  <Icon>
    <path d="M10.5 2.5l3 3-8 8H2.5v-3z" />
    <path d="M9 4l3 3" />
  </Icon>
);

export const PropertiesIcon = () => (
  <Icon>
    <circle cx="8" cy="8" r="5.75" />
    <path d="M8 7.25v4" />
    <path d="M8 4.9v.1" strokeWidth={1.8} />
  </Icon>
);

export const DeleteIcon = () => (
  <Icon>
    <path d="M2.75 4.25h10.5" />
    <path d="M6.25 4.25V2.75h3.5v1.5" />
    <path d="M4 4.25l.7 8.6a1 1 0 001 .9h4.6a1 1 0 001-.9l.7-8.6" />
  </Icon>
);

export const EditIcon = () => (
  <Icon>
    <path d="M2.75 13.25h10.5" />
    <path d="M9.75 2.75l2.5 2.5-6.5 6.5h-2.5v-2.5z" />
  </Icon>
);

export const CopyIcon = () => (
  <Icon>
    <rect x="5.25" y="5.25" width="8" height="8" rx="1.5" />
    <path d="M10.75 5.25v-1.5a1 1 0 00-1-1h-6a1 1 0 00-1 1v6a1 1 0 001 1h1.5" />
  </Icon>
);

export const MoveIcon = () => (
  <Icon>
    <path d="M2.75 8h9.5" />
    <path d="M9 4.75L12.25 8 9 11.25" />
    <path d="M14 3v10" />
  </Icon>
);

export const ZipIcon = () => (
  <Icon>
    <path d="M4 1.75h5.5l3 3v9a.75.75 0 01-.75.75H4.25a.75.75 0 01-.75-.75v-11.25A.75.75 0 014.25 1.75z" />
    <path d="M7 3.5h1.25M7 5.5h1.25M7 7.5h1.25" />
    <rect x="6.5" y="9.5" width="2.5" height="2.5" rx=".5" />
  </Icon>
);

export const PdfIcon = () => (
  <Icon>
    <path d="M4.25 1.75h5.25l3 3v9.5H4.25a.75.75 0 01-.75-.75v-11a.75.75 0 01.75-.75z" />
    <path d="M9.5 1.75v3h3" />
    <path d="M6 9.5h4M6 11.75h2.5" />
  </Icon>
);

export const ToolsIcon = () => (
  <Icon>
    <path d="M2.75 4.5h6.5M12.25 4.5h1M2.75 11.5h1M6.75 11.5h6.5" />
    <circle cx="10.75" cy="4.5" r="1.5" />
    <circle cx="5.25" cy="11.5" r="1.5" />
  </Icon>
);

export const FolderIcon = () => (
  <Icon>
    <path d="M1.75 4.25a1 1 0 011-1h3.3l1.5 1.5h5.7a1 1 0 011 1v6.5a1 1 0 01-1 1H2.75a1 1 0 01-1-1z" />
  </Icon>
);

export const ChevronIcon = () => (
  <Icon>
    <path d="M6.25 4l4 4-4 4" />
  </Icon>
);

export const CompressIcon = () => (
  <Icon>
    <path d="M8 1.75v4.5M5.75 4L8 6.25 10.25 4" />
    <path d="M8 14.25v-4.5M5.75 12L8 9.75 10.25 12" />
    <path d="M2.75 8h10.5" />
  </Icon>
);

export const MergeIcon = () => (
  <Icon>
    <path d="M3.25 2.75v2.5a3 3 0 003 3h3.5" />
    <path d="M12.75 2.75v2.5a3 3 0 01-3 3" />
    <path d="M8 8.25v5M5.75 11L8 13.25 10.25 11" />
  </Icon>
);

// The cloud providers' marks in their own colours.
export const DriveIcon = () => (
  <svg viewBox="0 0 16 16" aria-hidden="true" focusable="false">
    <path d="M5.6 1.9h4.8L15 9.8l-2.4 4.2z" fill="#fbbc04" />
    <path d="M5.6 1.9L1 9.8l2.4 4.2 4.6-8z" fill="#1fa463" />
    <path d="M3.4 14h9.2L15 9.8H5.8z" fill="#4285f4" />
  </svg>
);

export const OneDriveIcon = () => (
  <svg viewBox="0 0 16 16" aria-hidden="true" focusable="false">
    <path
      d="M4.3 12.75a3 3 0 01-.45-5.97 4.25 4.25 0 018.02-.83 3.4 3.4 0 01.38 6.8z"
      fill="#0f78d4"
    />
  </svg>
);

export const DropboxIcon = () => (
  <svg viewBox="0 0 16 16" aria-hidden="true" focusable="false" fill="#0061fe">
    <path d="M4.6 1.9L1 4.2l3.6 2.3 3.4-2.3zM11.4 1.9L8 4.2l3.4 2.3L15 4.2zM1 8.8l3.6 2.3L8 8.8 4.6 6.5zM11.4 6.5L8 8.8l3.4 2.3L15 8.8zM4.6 11.8L8 14.1l3.4-2.3L8 9.5z" />
  </svg>
);
