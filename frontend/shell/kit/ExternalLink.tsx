import type { AnchorHTMLAttributes, ReactNode } from "react";
import { openExternal } from "./dialogs";
import { cx } from "./format";

/** A link that opens its address in the system's browser instead of navigating the page. */
export function ExternalLink({ href, className, children, ...rest }: AnchorHTMLAttributes<HTMLAnchorElement> & { href: string; children: ReactNode }) {
  return (
    <a
      href={href}
      rel="noopener noreferrer"
      className={cx("text-blue-600 hover:underline dark:text-blue-400", className)}
      onClick={(event) => {
        event.preventDefault();
        void openExternal(href);
      }}
      {...rest}
    >
      {children}
    </a>
  );
}
