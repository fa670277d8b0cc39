// Buttons and the text field the pages share. Each renders one element and passes every other
// property through to it.
import classNames from "classnames";
import type { ButtonHTMLAttributes, InputHTMLAttributes, ReactNode, Ref } from "react";
import "./components.css";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  ref?: Ref<HTMLButtonElement>;
  variant?: "primary" | "secondary";
  startContent?: ReactNode;
  endContent?: ReactNode;
}

export function Button({
  variant = "primary",
  startContent,
  endContent,
  className,
  children,
  ...rest
}: ButtonProps) {
  return (
    <button
      type="button"
      className={classNames(
        "button",
        variant,
        { start: startContent != null, end: endContent != null },
        className,
      )}
      {...rest}
    >
      {startContent}
      {children}
      {endContent}
    </button>
  );
}

export interface InputProps extends InputHTMLAttributes<HTMLInputElement> {
  error?: boolean;
  caption?: ReactNode;
}

export function Input({ error, caption, ...rest }: InputProps) {
  return (
    <div className={classNames("input", { error })}>
      <input {...rest} />
      {caption != null && <div className="input-caption">{caption}</div>}
    </div>
  );
}

export interface RoundButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  active?: boolean;
}

export function RoundButton({ active, className, ...rest }: RoundButtonProps) {
  return (
    <button
      type="button"
      className={classNames("round-button", className)}
      data-active={active ? "" : undefined}
      {...rest}
    />
  );
}
