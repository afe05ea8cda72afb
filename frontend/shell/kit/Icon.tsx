import { cx } from "./format";

export interface IconProps {
  name: string;
  className?: string;
  /** Spins the icon (the busy sign "progress_activity"). */
  spin?: boolean;
}

/** A named symbol of the outlined icon font; decorative, hidden from assistive technology. */
export function Icon({ name, className, spin }: IconProps) {
  return (
    <span aria-hidden="true" className={cx("material-symbols-outlined select-none leading-none", spin && "animate-spin", className)} data-icon={name}>
      {name}
    </span>
  );
}

/** The spinning busy sign. */
export function Spinner({ className }: { className?: string }) {
  return <Icon name="progress_activity" spin className={className} />;
}
