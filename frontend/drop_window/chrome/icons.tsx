// The line icons of the header, footer, folders and rename screen.
import type { ReactNode } from "react";

function Icon({ children }: { children: ReactNode }) {
  return (
    <svg
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.5}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

export const BackIcon = () => (
  <Icon>
    <path d="M9.75 3.5L5.25 8l4.5 4.5" />
  </Icon>
);

export const OptionsIcon = () => (
  <Icon>
    <path d="M3 5h10M3 11h10" />
    <circle cx="6" cy="5" r="1.25" fill="currentColor" />
    <circle cx="10" cy="11" r="1.25" fill="currentColor" />
  </Icon>
);

export const PreferencesIcon = () => (
  <Icon>
    <path d="M2.75 13.25h2.5l7-7-2.5-2.5-7 7z" />
    <path d="M8.5 5l2.5 2.5" />
  </Icon>
);

export const CloseIcon = () => (
  <Icon>
    <path d="M4.25 4.25l7.5 7.5M11.75 4.25l-7.5 7.5" />
  </Icon>
);

export const FoldersIcon = () => (
  <Icon>
    <path d="M1.75 4.25a1 1 0 011-1h3.3l1.5 1.5h5.7a1 1 0 011 1v6.5a1 1 0 01-1 1H2.75a1 1 0 01-1-1z" />
  </Icon>
);

export const ClipboardIcon = () => (
  <Icon>
    <rect x="3.25" y="2.75" width="9.5" height="11" rx="1.5" />
    <path d="M6 2.75h4v1.5H6zM8 7v4M6 9h4" />
  </Icon>
);

export const CopyToIcon = () => (
  <Icon>
    <rect x="5.25" y="5.25" width="8" height="8" rx="1.5" />
    <path d="M10.75 5.25v-1.5a1 1 0 00-1-1h-6a1 1 0 00-1 1v6a1 1 0 001 1h1.5" />
  </Icon>
);

export const MoveToIcon = () => (
  <Icon>
    <path d="M2.75 8h9.5M9 4.75L12.25 8 9 11.25M14 3v10" />
  </Icon>
);

export const ClearIcon = () => (
  <Icon>
    <path d="M2.75 4.25h10.5M6.25 4.25V2.75h3.5v1.5M4 4.25l.7 8.6a1 1 0 001 .9h4.6a1 1 0 001-.9l.7-8.6" />
  </Icon>
);

export const StackIcon = () => (
  <Icon>
    <path d="M8 2.5l5.5 3L8 8.5 2.5 5.5z" />
    <path d="M2.5 8.25L8 11.25l5.5-3M2.5 11L8 14l5.5-3" />
  </Icon>
);

export const FramesIcon = () => (
  <svg viewBox="0 0 32 32" fill="none" stroke="currentColor" strokeWidth={1.6} strokeLinejoin="round" aria-hidden="true" focusable="false">
    <rect x="9" y="6" width="17" height="17" rx="3" strokeDasharray="3 2.5" />
    <rect x="5" y="10" width="17" height="17" rx="3" fill="var(--bg-level-1)" />
    <path d="M13.5 15v7M10.5 19l3 3 3-3" strokeLinecap="round" />
  </svg>
);

export const PlusIcon = () => (
  <Icon>
    <path d="M8 3.25v9.5M3.25 8h9.5" />
  </Icon>
);

export const ConfirmIcon = () => (
  <Icon>
    <path d="M3.5 8.5l3 3 6-6.5" />
  </Icon>
);

export const NameIcon = () => (
  <Icon>
    <path d="M3 12.5L6.5 3.5h1L11 12.5M4.5 9h5.5" />
  </Icon>
);

export const AscendingIcon = () => (
  <Icon>
    <path d="M4.5 12.5v-9M2.5 5.5l2-2 2 2M9 4.5h4.5M9 8h3.25M9 11.5h2" />
  </Icon>
);

export const DescendingIcon = () => (
  <Icon>
    <path d="M4.5 3.5v9M2.5 10.5l2 2 2-2M9 4.5h2M9 8h3.25M9 11.5h4.5" />
  </Icon>
);
