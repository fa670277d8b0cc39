// A row of the popup menus and lists.
import classNames from "classnames";
import type { ButtonHTMLAttributes, ReactNode } from "react";
import "./list_button.css";

export interface ListButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  startContent?: ReactNode;
  endContent?: ReactNode;
  // A destructive row, shown in red.
  remove?: boolean;
  active?: boolean;
  // A row showing work in progress; it ignores the pointer.
  progress?: boolean;
  cancel?: boolean;
}

export function ListButton({
  startContent,
  endContent,
  remove,
  active,
  progress,
  cancel,
  className,
  children,
  ...rest
}: ListButtonProps) {
  return (
    <button
      type="button"
      className={classNames(
        "list-button",
        { start: startContent != null, end: endContent != null, delete: remove, active, progress },
        className,
      )}
      data-cancel={cancel ? "" : undefined}
      {...rest}
    >
      {startContent}
      <span className="list-button__label">{children}</span>
      {endContent}
    </button>
  );
}
